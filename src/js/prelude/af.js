
// ---- the form functions: format, keystroke, validate, calculate ----

var __dateFormats = ["m/d", "m/d/yy", "mm/dd/yy", "mm/yy", "d-mmm", "d-mmm-yy", "dd-mmm-yy", "yy-mm-dd", "mmm-yy",
  "mmmm-yy", "mmm d, yyyy", "mmmm d, yyyy", "m/d/yy h:MM tt", "m/d/yy HH:MM"];
var __timeFormats = ["HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"];
var __specialMasks = ["99999", "99999-9999", "(999) 999-9999", "999-99-9999"];

function __targetName() { return event.target && event.target.name !== undefined ? __str(event.target.name) : ""; }
function __isField(t) { return t instanceof Field; }
function __reject(message) {
  if (message !== undefined) app.alert(message);
  event.rc = false;
}
function __formatMessage() {
  return "The value entered does not match the format of the field [ " + __targetName() + " ]";
}
function __trim(s) { return __str(s).replace(/^\s+|\s+$/g, ""); }

function AFMakeNumber(v) {
  if (typeof v === "number") return v;
  if (v === null || v === undefined) return null;
  var s = __trim(v);
  if (s === "") return null;
  s = s.replace(/[\s$\u20ac\u00a3\u00a5%']/g, "");
  var negate = false;
  if (s.charAt(0) === "(" && s.charAt(s.length - 1) === ")") negate = true;
  if (s.indexOf("(") >= 0 || s.indexOf(")") >= 0) s = s.replace(/[()]/g, "");
  if (/^[+-]?[\d.]*,\d*$/.test(s) && s.indexOf(".") >= 0 && s.lastIndexOf(",") > s.lastIndexOf(".")) {
    s = s.replace(/\./g, "").replace(",", ".");
  } else if (/^[+-]?\d*,\d*$/.test(s)) {
    s = s.replace(",", ".");
  } else {
    s = s.replace(/,/g, "");
  }
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(s)) return null;
  var n = Number(s);
  return negate ? -n : n;
}

function AFExtractNums(v) {
  var m = __str(v).match(/\d+/g);
  return m ? m : null;
}

function AFMergeChange(e) {
  e = e || event;
  var value = __str(e.value);
  if (e.willCommit) return value;
  var start = e.selStart < 0 ? 0 : e.selStart, end = e.selEnd < 0 ? 0 : e.selEnd;
  return value.substring(0, start) + __str(e.change) + value.substring(end);
}

function __leaveNonNumber(v) {
  if (__trim(v) === "") event.value = "";
}

function AFNumber_Format(nDec, sepStyle, negStyle, currStyle, strCurrency, bCurrencyPrepend) {
  var n = AFMakeNumber(event.value);
  if (typeof n !== "number") {
    __leaveNonNumber(event.value);
    return;
  }
  var f = __formatNumber(n, nDec, sepStyle), text = f.text;
  if (typeof strCurrency === "string" && strCurrency !== "")
    text = bCurrencyPrepend ? strCurrency + text : text + strCurrency;
  var target = __isField(event.target) ? event.target : null;
  if (f.negative) {
    if (negStyle === 0) text = "-" + text;
    else if (negStyle === 1) { if (target) target.textColor = color.red; }
    else if (negStyle === 2) text = "(" + text + ")";
    else if (negStyle === 3) {
      text = "(" + text + ")";
      if (target) target.textColor = color.red;
    }
  } else if ((negStyle === 1 || negStyle === 3) && target && color.equal(target.textColor, color.red)) {
    target.textColor = color.black;
  }
  event.value = text;
}

function AFNumber_Keystroke(nDec, sepStyle) {
  var merged = AFMergeChange(event);
  if (merged === "") return;
  if (event.willCommit) {
    if (AFMakeNumber(merged) === null) __reject(__formatMessage());
    return;
  }
  var s = merged.replace(/\s/g, "");
  var ok = sepStyle === 2 || sepStyle === 3 ? /^[+-]?[\d.]*,?\d*$/.test(s) : /^[+-]?[\d,']*\.?\d*$/.test(s);
  if (!ok) __reject();
}

function AFPercent_Format(nDec, sepStyle, bPercentPrepend) {
  var n = AFMakeNumber(event.value);
  if (typeof n !== "number") {
    __leaveNonNumber(event.value);
    return;
  }
  var f = __formatNumber(n * 100, nDec, sepStyle);
  var text = (f.negative ? "-" : "") + f.text;
  event.value = bPercentPrepend ? "%" + text : text + "%";
}

function AFPercent_Keystroke(nDec, sepStyle) { AFNumber_Keystroke(nDec, sepStyle); }

function AFDate_FormatEx(cFormat) {
  if (__trim(event.value) === "") return;
  var d = AFParseDateEx(event.value, cFormat);
  event.value = d ? util.printd(cFormat, d) : "";
}

function AFDate_KeystrokeEx(cFormat) {
  if (!event.willCommit) return;
  if (__trim(event.value) === "") return;
  if (!AFParseDateEx(event.value, cFormat))
    __reject("Invalid date/time: please ensure that the date/time exists. Field [ " + __targetName() +
      " ] should match format " + __str(cFormat));
}

function __numbered(table, n) {
  return Object.prototype.hasOwnProperty.call(table, n) && typeof n === "number" ? table[n] : table[0];
}

function AFDate_Format(n) { AFDate_FormatEx(__numbered(__dateFormats, n)); }
function AFDate_Keystroke(n) { AFDate_KeystrokeEx(__numbered(__dateFormats, n)); }

function __parseTime(value, cFormat) {
  return AFParseDateEx("1/1/2000 " + __str(value), "m/d/yyyy " + __str(cFormat));
}

function AFTime_FormatEx(cFormat) {
  if (__trim(event.value) === "") return;
  var d = __parseTime(event.value, cFormat);
  event.value = d ? util.printd(cFormat, d) : "";
}

function AFTime_KeystrokeEx(cFormat) {
  if (!event.willCommit) return;
  if (__trim(event.value) === "") return;
  if (!__parseTime(event.value, cFormat))
    __reject("Invalid time: field [ " + __targetName() + " ] should match format " + __str(cFormat));
}

function AFTime_Format(n) { AFTime_FormatEx(__numbered(__timeFormats, n)); }
function AFTime_Keystroke(n) { AFTime_KeystrokeEx(__numbered(__timeFormats, n)); }

function AFSpecial_Format(psf) {
  var v = __str(event.value);
  if (v === "") return;
  if (psf === 2) {
    var digits = v.replace(/\D/g, "");
    event.value = util.printx(digits.length > 7 ? "(999) 999-9999" : "999-9999", digits);
    return;
  }
  var mask = typeof psf === "number" && Object.prototype.hasOwnProperty.call(__specialMasks, psf) ? __specialMasks[psf] : "*";
  event.value = util.printx(mask, v);
}

function __maskAccepts(text, mask, complete) {
  var t = 0, m = 0;
  while (t < text.length && m < mask.length) {
    var mc = mask.charAt(m), tc = text.charAt(t);
    if (mc === "9") {
      if (!/\d/.test(tc)) return false;
      t++;
    } else if (mc === "A") {
      if (!/[A-Za-z]/.test(tc)) return false;
      t++;
    } else if (mc === "O" || mc === "X") {
      if (!/[A-Za-z0-9]/.test(tc)) return false;
      t++;
    } else if (mc === "?") {
      t++;
    } else if (tc === mc) {
      t++;
    }
    m++;
  }
  if (t < text.length) return false;
  if (complete) {
    var have = (text.match(/[A-Za-z0-9]/g) || []).length;
    var need = (mask.match(/[9AOX?]/g) || []).length;
    if (have < need) return false;
  }
  return true;
}

function AFSpecial_KeystrokeEx(cMask) {
  var merged = AFMergeChange(event);
  if (merged === "") return;
  var strip = /[\s()\-.]/g;
  if (!__maskAccepts(merged.replace(strip, ""), __str(cMask).replace(strip, ""), event.willCommit))
    __reject(event.willCommit ? __formatMessage() : undefined);
}

function AFSpecial_Keystroke(psf) {
  if (psf === 2) {
    var merged = AFMergeChange(event);
    if (merged === "") return;
    var n = merged.replace(/\D/g, "").length;
    if (n > 10 || (event.willCommit && n !== 7 && n !== 10))
      __reject(event.willCommit ? __formatMessage() : undefined);
    return;
  }
  if (psf === 0 || psf === 1 || psf === 3) AFSpecial_KeystrokeEx(__specialMasks[psf]);
}

function AFSimple_Calculate(cFunction, cFields) {
  var names = Array.isArray(cFields) ? cFields : __str(cFields).split(",");
  var values = [];
  names.forEach(function (raw) {
    var f = __getField(__trim(raw));
    if (!f) return;
    var members = __fd(f) ? [f] : f.getArray();
    members.forEach(function (m) {
      var n = AFMakeNumber(m.value);
      values.push(typeof n === "number" ? n : 0);
    });
  });
  var fn = __str(cFunction).toUpperCase(), r = 0, i;
  if (fn === "PRD") {
    if (values.length) { r = 1; for (i = 0; i < values.length; i++) r *= values[i]; }
  } else if (fn === "AVG") {
    if (values.length) { for (i = 0; i < values.length; i++) r += values[i]; r /= values.length; }
  } else if (fn === "MIN") {
    if (values.length) r = Math.min.apply(null, values);
  } else if (fn === "MAX") {
    if (values.length) r = Math.max.apply(null, values);
  } else {
    for (i = 0; i < values.length; i++) r += values[i];
  }
  event.value = Math.round(r * 1e10) / 1e10;
}

function AFSimple(cFunction, cFields) { AFSimple_Calculate(cFunction, cFields); }

function AFRange_Validate(bGreaterThan, nGreaterThan, bLessThan, nLessThan) {
  if (__trim(event.value) === "") return;
  var n = AFMakeNumber(event.value);
  if (typeof n !== "number") return;
  if (bGreaterThan && bLessThan) {
    if (n < nGreaterThan || n > nLessThan)
      __reject("Invalid value: must be greater than or equal to " + String(nGreaterThan) +
        " and less than or equal to " + String(nLessThan) + ".");
  } else if (bGreaterThan) {
    if (n < nGreaterThan) __reject("Invalid value: must be greater than or equal to " + String(nGreaterThan) + ".");
  } else if (bLessThan) {
    if (n > nLessThan) __reject("Invalid value: must be less than or equal to " + String(nLessThan) + ".");
  }
}

function AFNumber_Keystroke_Legacy() { AFNumber_Keystroke.apply(null, arguments); }
