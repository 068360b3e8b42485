"use strict";
// The form object model. Everything a script does to the document, the viewer or the user
// becomes a change to __Q, which the host reads back after the run; nothing here reaches
// outside the engine.

var __Q = {
  fields: {}, order: [], dirty: {}, alerts: [], consoleLines: [],
  pageRequest: null, urlRequest: null, printRequested: false, resetRequest: null, calculateNow: false,
  info: {}, numPages: 1, pageNum: 0, docPath: "", fileName: "", platform: "MAC"
};

function __str(v) {
  if (v === null || v === undefined) return "";
  if (typeof v === "number" && !isFinite(v)) return "";
  return String(v);
}

var __numberText = /^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/;

function __numOrStr(v) {
  var s = __str(v);
  if (s !== "" && __numberText.test(s)) return Number(s);
  return s;
}

var __typeNames = {
  Text: "text", Checkbox: "checkbox", Radio: "radiobutton", PushButton: "button",
  Combo: "combobox", List: "listbox", Signature: "signature"
};

var display = { visible: 0, hidden: 1, noPrint: 2, noView: 3 };
var border = { s: "solid", b: "beveled", d: "dashed", i: "inset", u: "underline" };
var style = { ch: "check", cr: "cross", di: "diamond", ci: "circle", st: "star", sq: "square" };
var highlight = { n: "none", i: "invert", p: "push", o: "outline" };
var position = { textOnly: 0, iconOnly: 1, iconTextV: 2, textIconV: 3, iconTextH: 4, textIconH: 5, overlay: 6 };
var scaleHow = { proportional: 0, anamorphic: 1 };
var scaleWhen = { always: 0, never: 1, tooBig: 2, tooSmall: 3 };
var zoomtype = {
  none: "NoVary", fitP: "FitPage", fitW: "FitWidth", fitH: "FitHeight", fitV: "FitVisibleWidth",
  pref: "Preferred", refW: "ReflowWidth"
};
var font = {
  Times: "Times-Roman", TimesB: "Times-Bold", TimesI: "Times-Italic", TimesBI: "Times-BoldItalic",
  Helv: "Helvetica", HelvB: "Helvetica-Bold", HelvI: "Helvetica-Oblique", HelvBI: "Helvetica-BoldOblique",
  Cour: "Courier", CourB: "Courier-Bold", CourI: "Courier-Oblique", CourBI: "Courier-BoldOblique",
  Symbol: "Symbol", ZapfD: "ZapfDingbats"
};
var trans = {};
var global = {};

var color = {
  transparent: ["T"], black: ["G", 0], white: ["G", 1],
  red: ["RGB", 1, 0, 0], green: ["RGB", 0, 1, 0], blue: ["RGB", 0, 0, 1],
  cyan: ["CMYK", 1, 0, 0, 0], magenta: ["CMYK", 0, 1, 0, 0], yellow: ["CMYK", 0, 0, 1, 0],
  dkGray: ["G", 0.25], gray: ["G", 0.5], ltGray: ["G", 0.75],
  __toRGB: function (c) {
    if (!c || c[0] === "T") return [1, 1, 1];
    if (c[0] === "G") return [c[1], c[1], c[1]];
    if (c[0] === "RGB") return [c[1], c[2], c[3]];
    if (c[0] === "CMYK") return [(1 - c[1]) * (1 - c[4]), (1 - c[2]) * (1 - c[4]), (1 - c[3]) * (1 - c[4])];
    return [0, 0, 0];
  },
  convert: function (c, space) {
    var rgb = color.__toRGB(c), r = rgb[0], g = rgb[1], b = rgb[2];
    if (space === "RGB") return ["RGB", r, g, b];
    if (space === "G") return ["G", 0.3 * r + 0.59 * g + 0.11 * b];
    if (space === "CMYK") {
      var k = 1 - Math.max(r, g, b);
      if (k >= 1) return ["CMYK", 0, 0, 0, 1];
      return ["CMYK", (1 - r - k) / (1 - k), (1 - g - k) / (1 - k), (1 - b - k) / (1 - k), k];
    }
    if (space === "T") return ["T"];
    return c;
  },
  equal: function (a, b) {
    if (!a || !b) return false;
    if (a[0] === "T" || b[0] === "T") return a[0] === "T" && b[0] === "T";
    var x = color.__toRGB(a), y = color.__toRGB(b);
    for (var i = 0; i < 3; i++) if (!(Math.abs(x[i] - y[i]) < 0.001)) return false;
    return true;
  }
};

var console = {
  println: function (v) { __Q.consoleLines.push(__str(v)); },
  show: function () {},
  hide: function () {},
  clear: function () { __Q.consoleLines = []; }
};

// ---- Field objects ----

function Field(name) { this.__name = name; }

function __fd(f) {
  return Object.prototype.hasOwnProperty.call(__Q.fields, f.__name) ? __Q.fields[f.__name] : null;
}
// A record as a script may change it: records arrive frozen, so that nothing a getter hands
// out can change one unseen; the first change puts a copy in its place.
function __fw(f) {
  var r = __fd(f);
  if (r && Object.isFrozen(r)) {
    var c = {};
    for (var k in r) c[k] = r[k];
    __Q.fields[f.__name] = r = c;
  }
  return r;
}
function __freeze(r) {
  for (var k in r) {
    var v = r[k];
    if (v !== null && typeof v === "object") {
      if (Array.isArray(v)) for (var i = 0; i < v.length; i++) if (v[i] !== null && typeof v[i] === "object") Object.freeze(v[i]);
      Object.freeze(v);
    }
  }
  return Object.freeze(r);
}
function __copy(v) { return Array.isArray(v) ? v.slice() : v; }
function __mark(f) { __Q.dirty[f.__name] = true; }
function __prop(name, get, set) {
  Object.defineProperty(Field.prototype, name, {
    get: get, set: set || function () {}, enumerable: true, configurable: true
  });
}
function __flag(key) { return function () { var r = __fd(this); return r ? !!r[key] : false; }; }
function __storeFlag(key) {
  return function (v) { var r = __fw(this); if (!r) return; r[key] = !!v; __mark(this); };
}
function __storeAny(key, conv) {
  return function (v) { var r = __fw(this); if (!r) return; r[key] = conv ? conv(v) : v; __mark(this); };
}

function __getField(name) {
  if (name === null || name === undefined) return null;
  name = String(name);
  if (Object.prototype.hasOwnProperty.call(__Q.fields, name)) return new Field(name);
  var prefix = name + ".";
  for (var i = 0; i < __Q.order.length; i++)
    if (__Q.order[i].indexOf(prefix) === 0) return new Field(name);
  return null;
}

function __buttonKind(r) { return r.kind === "Checkbox" || r.kind === "Radio"; }
function __options(r) { return r.options || []; }

__prop("name", function () { return this.__name; });
__prop("type", function () {
  var r = __fd(this);
  return r && Object.prototype.hasOwnProperty.call(__typeNames, r.kind) ? __typeNames[r.kind] : "text";
});
__prop("value", function () {
  var r = __fd(this);
  if (!r) return "";
  var v = r.value;
  if (Array.isArray(v)) return v.length === 1 ? __numOrStr(v[0]) : v.slice();
  if (__buttonKind(r)) {
    if (v === "" || v === null || v === undefined) return "Off";
    var ex = r.export_values || [];
    if (ex.length && r.states) {
      var i = r.states.indexOf(v);
      if (i >= 0 && i < ex.length) return ex[i];
    }
    return v;
  }
  return __numOrStr(v);
}, function (v) {
  var r = __fw(this);
  if (!r) return;
  if (__buttonKind(r)) {
    var s = __str(v), ex = r.export_values || [];
    if (ex.length && r.states) {
      var i = ex.indexOf(s);
      if (i >= 0) s = r.states[i];
    }
    r.value = s;
  } else if (Array.isArray(v)) {
    r.value = v.map(__str);
  } else if (r.kind === "List" || r.kind === "Combo") {
    r.value = [__str(v)];
  } else {
    r.value = __str(v);
  }
  __mark(this);
});
__prop("valueAsString", function () {
  var v = this.value;
  return Array.isArray(v) ? v.join(",") : __str(v);
});
__prop("defaultValue", function () { var r = __fd(this); return r ? __str(r.default_value) : ""; });
__prop("readonly", __flag("readonly"), __storeFlag("readonly"));
__prop("required", __flag("required"), __storeFlag("required"));
__prop("display", function () {
  var r = __fd(this);
  return r && r.hidden ? display.hidden : display.visible;
}, function (v) {
  var r = __fw(this);
  if (!r) return;
  r.hidden = v === display.hidden || v === display.noView;
  __mark(this);
});
__prop("hidden", __flag("hidden"), __storeFlag("hidden"));
__prop("textColor", function () { var r = __fd(this); return r && r.text_color ? __copy(r.text_color) : color.black; },
  __storeAny("text_color"));
__prop("fillColor", function () {
  var r = __fd(this); return r && r.fill_color ? __copy(r.fill_color) : color.transparent;
},
  __storeAny("fill_color"));
__prop("bgColor", function () { return this.fillColor; }, function (v) { this.fillColor = v; });
__prop("strokeColor", function () {
  var r = __fd(this); return r && r.stroke_color ? __copy(r.stroke_color) : color.transparent;
}, __storeAny("stroke_color"));
__prop("borderColor", function () { return this.strokeColor; }, function (v) { this.strokeColor = v; });
__prop("textSize", function () { var r = __fd(this); return r && r.text_size ? r.text_size : 0; },
  __storeAny("text_size", Number));
__prop("textFont", function () { var r = __fd(this); return r && r.text_font ? r.text_font : "Helvetica"; },
  __storeAny("text_font", String));
__prop("borderStyle", function () { return "solid"; });
__prop("multiline", __flag("multiline"));
__prop("password", __flag("password"));
__prop("comb", __flag("comb"));
__prop("editable", __flag("editable"));
__prop("charLimit", function () { var r = __fd(this); return r && r.char_limit ? r.char_limit : 0; });
__prop("page", function () { var r = __fd(this); return r ? r.page : -1; });
__prop("rect", function () { var r = __fd(this); return r ? __copy(r.rect) : [0, 0, 0, 0]; });
__prop("userName", function () { var r = __fd(this); return r && r.tooltip ? r.tooltip : ""; },
  __storeAny("tooltip", String));
__prop("exportValues", function () {
  var r = __fd(this);
  if (!r) return [];
  if (r.export_values && r.export_values.length) return r.export_values.slice();
  return r.states ? r.states.slice() : [];
});
__prop("numItems", function () { var r = __fd(this); return r ? __options(r).length : 0; });
__prop("doNotScroll", function () { return false; });
__prop("doNotSpellCheck", function () { return false; });
__prop("calcOrderIndex", function () { return 0; });
__prop("currentValueIndices", function () {
  var r = __fd(this);
  if (!r || !__options(r).length) return -1;
  var v = Array.isArray(r.value) ? r.value : [r.value], found = [];
  var opts = __options(r);
  for (var i = 0; i < opts.length; i++) if (v.indexOf(opts[i][0]) >= 0) found.push(i);
  if (!found.length) return -1;
  return found.length === 1 ? found[0] : found;
}, function (v) {
  var r = __fw(this);
  if (!r) return;
  var opts = __options(r), want = Array.isArray(v) ? v : [v], out = [];
  for (var i = 0; i < want.length; i++) {
    var n = want[i];
    if (typeof n === "number" && n >= 0 && n < opts.length && Math.floor(n) === n) out.push(opts[n][0]);
  }
  r.value = out;
  __mark(this);
});

Field.prototype.getItemAt = function (i, bExport) {
  var r = __fd(this);
  if (!r) return "";
  var opts = __options(r);
  if (!opts.length) return "";
  if (i < 0) i = opts.length - 1;
  var item = opts[i];
  if (!item) return "";
  return bExport === false ? item[1] : item[0];
};
Field.prototype.setItems = function (items) {
  var r = __fw(this);
  if (!r) return;
  r.options = items.map(function (it) {
    return Array.isArray(it) ? [__str(it[1]), __str(it[0])] : [__str(it), __str(it)];
  });
  __mark(this);
};
Field.prototype.clearItems = function () {
  var r = __fw(this);
  if (!r) return;
  r.options = [];
  r.value = [];
  __mark(this);
};
Field.prototype.insertItemAt = function (cName, cExport, nIdx) {
  var r = __fw(this);
  if (!r) return;
  var opts = __options(r).slice();
  var ex = cExport === undefined ? cName : cExport;
  if (typeof nIdx !== "number" || nIdx < 0 || nIdx > opts.length) nIdx = 0;
  opts.splice(nIdx, 0, [__str(ex), __str(cName)]);
  r.options = opts;
  __mark(this);
};
Field.prototype.deleteItemAt = function (nIdx) {
  var r = __fw(this);
  if (!r) return;
  if (nIdx === undefined) nIdx = this.currentValueIndices;
  if (typeof nIdx === "number" && nIdx >= 0) {
    var opts = __options(r).slice();
    opts.splice(nIdx, 1);
    r.options = opts;
  }
  __mark(this);
};
Field.prototype.isBoxChecked = function (i) {
  var r = __fd(this);
  if (!r || !r.states) return false;
  var s = r.states[i === undefined ? 0 : i];
  return s !== undefined && s === r.value;
};
Field.prototype.isDefaultChecked = function (i) {
  var r = __fd(this);
  if (!r || !r.states) return false;
  var s = r.states[i === undefined ? 0 : i];
  return s !== undefined && s === r.default_value;
};
// An index without a state changes nothing.
Field.prototype.checkThisBox = function (i, b) {
  var r = __fd(this);
  if (!r || !r.states) return;
  var s = r.states[i === undefined ? 0 : i];
  if (s === undefined) return;
  r = __fw(this);
  if (b === undefined || b) r.value = s;
  else if (r.value === s) r.value = "Off";
  __mark(this);
};
Field.prototype.getArray = function () {
  var prefix = this.__name + ".", out = [];
  for (var i = 0; i < __Q.order.length; i++)
    if (__Q.order[i].indexOf(prefix) === 0) out.push(new Field(__Q.order[i]));
  if (!out.length && __fd(this)) out.push(this);
  return out;
};
Field.prototype.setFocus = function () {};
Field.prototype.setAction = function () {};
Field.prototype.buttonSetCaption = function () {};
Field.prototype.buttonGetCaption = function () { return ""; };
Field.prototype.signatureInfo = function () { return { status: 0 }; };
Field.prototype.signatureValidate = function () { return 0; };
Field.prototype.toString = function () { return "[object Field]"; };

// ---- the document ----

var __doc = {};
(function () {
  function getter(name, get, set) {
    Object.defineProperty(__doc, name, { get: get, set: set, enumerable: true, configurable: true });
  }
  function nothing() {}
  function infoEntry(key) {
    return function () {
      return Object.prototype.hasOwnProperty.call(__Q.info, key) ? __str(__Q.info[key]) : "";
    };
  }
  __doc.getField = function (name) { return __getField(name); };
  getter("numFields", function () { return __Q.order.length; });
  __doc.getNthFieldName = function (i) {
    var n = __Q.order[i];
    return n === undefined ? null : n;
  };
  getter("numPages", function () { return __Q.numPages; });
  getter("pageNum", function () { return __Q.pageNum; }, function (v) {
    var n = Math.floor(Number(v));
    if (!(n <= __Q.numPages - 1)) n = __Q.numPages - 1;
    if (!(n >= 0)) n = 0;
    __Q.pageNum = n;
    __Q.pageRequest = n;
  });
  __doc.calculateNow = function () { __Q.calculateNow = true; };
  __doc.resetForm = function (aFields) {
    if (!aFields) __Q.resetRequest = [];
    else if (Array.isArray(aFields)) __Q.resetRequest = aFields.map(__str);
    else __Q.resetRequest = [__str(aFields)];
  };
  __doc.submitForm = function () { app.alert("Form submission to a server is not supported by this viewer."); };
  __doc.mailDoc = nothing;
  __doc.mailForm = nothing;
  __doc.print = function () { __Q.printRequested = true; };
  getter("info", function () { return __Q.info; });
  getter("path", function () { return __Q.docPath; });
  getter("documentFileName", function () { return __Q.fileName; });
  getter("URL", function () { return "file://" + __Q.docPath; });
  getter("title", infoEntry("Title"));
  getter("author", infoEntry("Author"));
  getter("subject", infoEntry("Subject"));
  getter("keywords", infoEntry("Keywords"));
  getter("creator", infoEntry("Creator"));
  getter("producer", infoEntry("Producer"));
  __doc.dirty = false;
  __doc.external = false;
  getter("filesize", function () { return 0; });
  getter("layout", function () { return "SinglePage"; });
  __doc.zoom = 100;
  __doc.zoomType = "NoVary";
  ["closeDoc", "exportAsFDF", "exportAsXFDF", "importAnFDF", "syncAnnotScan", "addScript", "setPageAction",
   "setAction", "bringToFront", "removeField", "gotoNamedDest"].forEach(function (n) { __doc[n] = nothing; });
  __doc.getPageNthWord = function () { return ""; };
  __doc.getPageNumWords = function () { return 0; };
  __doc.getAnnots = function () { return null; };
  __doc.getOCGs = function () { return null; };
  __doc.addField = function () { return null; };
})();

var app = {
  viewerType: "Reader", viewerVariation: "Reader", viewerVersion: 26, formsVersion: 26, language: "ENU",
  calculate: true, runtimeHighlight: true, focusRect: true, fs: { isFullScreen: false }, toolbar: true,
  alert: function (cMsg) {
    var msg = cMsg !== null && typeof cMsg === "object" ? cMsg.cMsg : cMsg;
    __Q.alerts.push(__str(msg));
    return 1;
  },
  beep: function () {},
  response: function () { return null; },
  launchURL: function (url) { __Q.urlRequest = __str(url); },
  goBack: function () { __Q.pageRequest = -2; },
  goForward: function () { __Q.pageRequest = -3; },
  setTimeOut: function () { return { __timer: true }; },
  setInterval: function () { return { __timer: true }; },
  clearTimeOut: function () {},
  clearInterval: function () {},
  execMenuItem: function (item) {
    if (item === "Print") __Q.printRequested = true;
    else if (item === "NextPage") __doc.pageNum = __Q.pageNum + 1;
    else if (item === "PrevPage") __doc.pageNum = __Q.pageNum - 1;
    else if (item === "FirstPage") __doc.pageNum = 0;
    else if (item === "LastPage") __doc.pageNum = __Q.numPages - 1;
  },
  openDoc: function () { return null; },
  newDoc: function () { return null; },
  mailMsg: function () {},
  thermometer: { begin: function () {}, end: function () {}, value: 0, duration: 0, cancelled: false, text: "" },
  trustedFunction: function (f) { return f; },
  beginPriv: function () {},
  endPriv: function () {}
};
Object.defineProperty(app, "platform", { get: function () { return __Q.platform; }, enumerable: true });
Object.defineProperty(app, "activeDocs", { get: function () { return [__doc]; }, enumerable: true });

// ---- the event and the exchange ----

function __Event(e) {
  e = e || {};
  var ev = {
    name: e.name !== undefined && e.name !== null ? e.name : "",
    type: e.type !== undefined && e.type !== null ? e.type : "Field",
    value: e.value !== undefined ? e.value : "",
    change: e.change !== undefined && e.change !== null ? e.change : "",
    changeEx: e.change_ex !== undefined && e.change_ex !== null ? e.change_ex : "",
    willCommit: !!e.will_commit,
    selStart: e.sel_start !== undefined ? e.sel_start : 0,
    selEnd: e.sel_end !== undefined ? e.sel_end : 0,
    keyDown: !!e.key_down,
    modifier: !!e.modifier,
    shift: !!e.shift,
    fieldFull: !!e.field_full,
    rc: true,
    commitKey: e.will_commit ? 2 : 0,
    targetName: e.target_name !== undefined && e.target_name !== null ? e.target_name : ""
  };
  var hasTarget = e.target_name !== undefined && e.target_name !== null;
  ev.target = hasTarget ? __getField(e.target_name) : __doc;
  ev.source = ev.target;
  return ev;
}

var event = __Event(null);

function __quorsel_set_state(text) {
  var s = JSON.parse(text);
  if (s.changed) {
    // Only what changed since the last state; the other records are still as sent.
    s.changed.forEach(function (f) { __Q.fields[f.name] = __freeze(f); });
  } else {
    __Q.fields = {};
    __Q.order = [];
    (s.fields || []).forEach(function (f) {
      __Q.fields[f.name] = __freeze(f);
      __Q.order.push(f.name);
    });
  }
  __Q.dirty = {};
  __Q.alerts = [];
  __Q.consoleLines = [];
  __Q.pageRequest = null;
  __Q.urlRequest = null;
  __Q.resetRequest = null;
  __Q.printRequested = false;
  __Q.calculateNow = false;
  __Q.info = s.info || {};
  __Q.numPages = s.num_pages || 1;
  __Q.pageNum = s.page_num || 0;
  __Q.docPath = s.path || "";
  __Q.fileName = s.file_name || "";
  __Q.platform = s.platform || "MAC";
  event = __Event(s.event);
}

function __quorsel_take_outcome() {
  var changed = [];
  Object.keys(__Q.dirty).forEach(function (n) {
    if (Object.prototype.hasOwnProperty.call(__Q.fields, n)) changed.push(__Q.fields[n]);
  });
  var ev = event;
  return JSON.stringify({
    rc: ev === null || ev === undefined ? true : ev.rc !== false,
    value: ev ? __str(ev.value) : "",
    change: ev ? __str(ev.change) : "",
    sel_start: ev ? ev.selStart : 0,
    sel_end: ev ? ev.selEnd : 0,
    fields: changed,
    alerts: __Q.alerts,
    console: __Q.consoleLines,
    page_request: __Q.pageRequest,
    url_request: __Q.urlRequest,
    print: __Q.printRequested,
    reset: __Q.resetRequest,
    calculate_now: __Q.calculateNow
  });
}

// Every own member of the document is also a global: accessors forward, the rest is copied.
(function (g) {
  Object.getOwnPropertyNames(__doc).forEach(function (name) {
    if (Object.prototype.hasOwnProperty.call(g, name)) return;
    var d = Object.getOwnPropertyDescriptor(__doc, name);
    if (d.get || d.set) {
      Object.defineProperty(g, name, {
        get: function () { return __doc[name]; },
        set: function (v) { if (d.set) __doc[name] = v; },
        enumerable: true, configurable: true
      });
    } else {
      g[name] = d.value;
    }
  });
})(this);
