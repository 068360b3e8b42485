
// ---- util: formatted output, dates, picture masks ----

var __monthNames = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
  "October", "November", "December"];
var __dayNames = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

// [thousands separator, decimal mark] by separator style.
function __sepChars(style) {
  switch (style) {
    case 0: return [",", "."];
    case 1: return ["", "."];
    case 2: return [".", ","];
    case 3: return ["", ","];
    case 4: return ["'", "."];
    default: return ["", "."];
  }
}

function __groupDigits(digits, sep) {
  if (!sep) return digits;
  var out = "";
  for (var i = 0; i < digits.length; i++) {
    out += digits.charAt(i);
    var rest = digits.length - i - 1;
    if (rest > 0 && rest % 3 === 0) out += sep;
  }
  return out;
}

function __formatNumber(n, nDec, sepStyle) {
  var dec = typeof nDec === "number" && nDec > 0 ? Math.floor(nDec) : 0;
  var negative = n < 0;
  var fixed = Math.abs(n).toFixed(dec);
  var point = fixed.indexOf(".");
  var whole = point < 0 ? fixed : fixed.substring(0, point);
  var frac = point < 0 ? "" : fixed.substring(point + 1);
  var chars = __sepChars(sepStyle);
  var text = __groupDigits(whole, chars[0]) + (frac.length ? chars[1] + frac : "");
  return { text: text, negative: negative && /[1-9]/.test(fixed) };
}

function __pad(n, width) {
  var s = String(Math.floor(Math.abs(n)));
  while (s.length < width) s = "0" + s;
  return n < 0 ? "-" + s : s;
}

var __printfSpec = /^%(,[0-4])?([-+ 0#]*)(\d+)?(\.(\d+))?([dfsx%])/;

function __printfOne(m, value) {
  var conv = m[6], flags = m[2] || "", width = m[3] ? Number(m[3]) : 0;
  var prec = m[5] !== undefined ? Number(m[5]) : undefined;
  var sepStyle = m[1] ? Number(m[1].charAt(1)) : 1;
  var sign = "", body;
  if (conv === "d" || conv === "f") {
    var n = Number(value);
    if (isNaN(n)) n = 0;
    if (conv === "d") n = n < 0 ? Math.ceil(n) : Math.floor(n);
    var f = __formatNumber(n, conv === "d" ? 0 : (prec === undefined ? 6 : prec), sepStyle);
    body = f.text;
    if (conv === "f" && prec === 0 && flags.indexOf("#") >= 0) body += ".";
    if (f.negative) sign = "-";
    else if (flags.indexOf("+") >= 0) sign = "+";
    else if (flags.indexOf(" ") >= 0) sign = " ";
  } else if (conv === "x") {
    var x = Number(value);
    if (isNaN(x)) x = 0;
    body = ((x < 0 ? Math.ceil(x) : Math.floor(x)) >>> 0).toString(16);
  } else {
    body = __str(value);
    if (prec !== undefined) body = body.substring(0, prec);
  }
  var text = sign + body;
  while (text.length < width) {
    if (flags.indexOf("-") >= 0) text += " ";
    else if (flags.indexOf("0") >= 0 && conv !== "s") {
      text = sign ? sign + "0" + text.substring(sign.length) : "0" + text;
    } else text = " " + text;
  }
  return text;
}

var __utilDateFormats = ["D:yyyymmddHHMMss", "yyyy.mm.dd HH:MM:ss", "m/d/yy h:MM:ss tt"];

function __dateFormat(f) {
  if (f === 0 || f === 1 || f === 2) return __utilDateFormats[f];
  return __str(f);
}

function __two(n) { return n < 10 ? "0" + n : String(n); }

function __dayOfYear(d) {
  var start = new Date(d.getFullYear(), 0, 0);
  var a = Date.UTC(d.getFullYear(), d.getMonth(), d.getDate());
  var b = Date.UTC(start.getFullYear(), start.getMonth(), start.getDate());
  return Math.round((a - b) / 86400000);
}

function __printd(format, d) {
  if (!(d instanceof Date) || isNaN(d.getTime())) return "";
  var f = __dateFormat(format), out = "", i = 0;
  var h = d.getHours(), h12 = h % 12 === 0 ? 12 : h % 12;
  var tokens = [
    ["yyyy", function () { return __pad(d.getFullYear(), 4); }],
    ["yy", function () { return __two(((d.getFullYear() % 100) + 100) % 100); }],
    ["mmmm", function () { return __monthNames[d.getMonth()]; }],
    ["mmm", function () { return __monthNames[d.getMonth()].substring(0, 3); }],
    ["mm", function () { return __two(d.getMonth() + 1); }],
    ["m", function () { return String(d.getMonth() + 1); }],
    ["dddd", function () { return __dayNames[d.getDay()]; }],
    ["ddd", function () { return __dayNames[d.getDay()].substring(0, 3); }],
    ["dd", function () { return __two(d.getDate()); }],
    ["d", function () { return String(d.getDate()); }],
    ["HH", function () { return __two(h); }],
    ["H", function () { return String(h); }],
    ["hh", function () { return __two(h12); }],
    ["h", function () { return String(h12); }],
    ["MM", function () { return __two(d.getMinutes()); }],
    ["M", function () { return String(d.getMinutes()); }],
    ["ss", function () { return __two(d.getSeconds()); }],
    ["s", function () { return String(d.getSeconds()); }],
    ["tt", function () { return h < 12 ? "am" : "pm"; }],
    ["t", function () { return h < 12 ? "a" : "p"; }],
    ["j", function () { return String(__dayOfYear(d)); }]
  ];
  while (i < f.length) {
    var c = f.charAt(i);
    if (c === "\\") {
      out += f.charAt(i + 1);
      i += 2;
      continue;
    }
    var hit = false;
    for (var k = 0; k < tokens.length; k++) {
      var t = tokens[k][0];
      if (f.substring(i, i + t.length) === t) {
        out += tokens[k][1]();
        i += t.length;
        hit = true;
        break;
      }
    }
    if (!hit) {
      out += c;
      i++;
    }
  }
  return out;
}

function __printx(picture, source) {
  var pic = __str(picture), src = __str(source), out = "", at = 0, mode = "=";
  function cased(s) { return mode === ">" ? s.toUpperCase() : mode === "<" ? s.toLowerCase() : s; }
  var fits = {
    "?": function () { return true; },
    "X": function (ch) { return /[A-Za-z0-9]/.test(ch); },
    "A": function (ch) { return /[A-Za-z]/.test(ch); },
    "9": function (ch) { return /[0-9]/.test(ch); }
  };
  for (var i = 0; i < pic.length; i++) {
    var c = pic.charAt(i);
    if (c === "\\") {
      i++;
      out += pic.charAt(i);
    } else if (c === ">" || c === "<" || c === "=") {
      mode = c;
    } else if (c === "*") {
      out += cased(src.substring(at));
      at = src.length;
    } else if (Object.prototype.hasOwnProperty.call(fits, c)) {
      while (at < src.length && !fits[c](src.charAt(at))) at++;
      if (at < src.length) out += cased(src.charAt(at++));
    } else {
      out += c;
    }
  }
  return out;
}

function AFParseDateEx(cString, cOrder) {
  var text = __str(cString).replace(/^\s+|\s+$/g, ""), format = __str(cOrder);
  if (text === "") return null;
  var pdf = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?/.exec(text);
  if (pdf) {
    return new Date(Number(pdf[1]), pdf[2] ? Number(pdf[2]) - 1 : 0, pdf[3] ? Number(pdf[3]) : 1,
      pdf[4] ? Number(pdf[4]) : 0, pdf[5] ? Number(pdf[5]) : 0, pdf[6] ? Number(pdf[6]) : 0);
  }
  var lower = text.toLowerCase(), named = -1;
  for (var mi = 0; mi < 12; mi++) {
    if (lower.indexOf(__monthNames[mi].substring(0, 3).toLowerCase()) >= 0) {
      named = mi;
      break;
    }
  }
  var runs = text.match(/\d+/g) || [];
  var pm = /(^|[^A-Za-z0-9_])p(\.?m\.?)?(?![A-Za-z0-9_])/i.test(text) || /\dp(?![A-Za-z0-9_])/i.test(text);
  var am = /(^|[^A-Za-z0-9_])a(\.?m\.?)?(?![A-Za-z0-9_])/i.test(text);
  var rest = format.replace(/[Hh]+/g, "").replace(/MM/g, "").replace(/ss/g, "").replace(/tt/g, "").toLowerCase();
  var parts = [];
  ["y", "m", "d"].forEach(function (p) {
    var at = rest.indexOf(p);
    if (at >= 0) parts.push([at, p]);
  });
  parts.sort(function (a, b) { return a[0] - b[0]; });
  var order = parts.length ? parts.map(function (p) { return p[1]; }) : ["m", "d", "y"];
  if (named >= 0) order = order.filter(function (p) { return p !== "m"; });
  var year = new Date().getFullYear(), month = named >= 0 ? named : 0, day = 1;
  var r = 0;
  for (var oi = 0; oi < order.length && r < runs.length; oi++, r++) {
    var run = runs[r], v = Number(run);
    if (order[oi] === "y") year = run.length <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
    else if (order[oi] === "m") month = v - 1;
    else day = v;
  }
  var hour = 0, minute = 0, second = 0;
  if ((/[Hh]/.test(format) || text.indexOf(":") >= 0) && r < runs.length) {
    hour = Number(runs[r]);
    minute = r + 1 < runs.length ? Number(runs[r + 1]) : 0;
    second = r + 2 < runs.length ? Number(runs[r + 2]) : 0;
    if (pm && hour < 12) hour += 12;
    else if (am && hour === 12) hour = 0;
  }
  if (month < 0 || month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return null;
  var d = new Date(year, month, day, hour, minute, second);
  if (d.getMonth() !== month) return null;
  return d;
}

var util = {
  printf: function (format) {
    var f = __str(format), out = "", next = 1, args = arguments;
    for (var i = 0; i < f.length;) {
      if (f.charAt(i) === "%") {
        var m = __printfSpec.exec(f.substring(i));
        if (m) {
          if (m[6] === "%") out += "%";
          else out += __printfOne(m, args[next++]);
          i += m[0].length;
          continue;
        }
      }
      out += f.charAt(i++);
    }
    return out;
  },
  printd: function (format, date) { return __printd(format, date); },
  printx: function (picture, source) { return __printx(picture, source); },
  scand: function (format, text) {
    if (text === null || text === undefined) return null;
    return AFParseDateEx(text, __dateFormat(format));
  },
  crackURL: function (url) {
    var m = /^(\w+):\/\/([^\/:?#]*)(:(\d+))?([^?#]*)(\?([^#]*))?(#(.*))?$/.exec(__str(url));
    if (!m) return null;
    return {
      cScheme: m[1], cHost: m[2], nPort: m[4] !== undefined ? Number(m[4]) : undefined, cPath: m[5],
      cQuery: m[7], cFragment: m[9]
    };
  },
  readFileIntoStream: function () { return null; },
  stringFromStream: function (s) { return s ? __str(s) : ""; },
  streamFromString: function (s) { return __str(s); },
  iconStreamFromIcon: function () { return null; },
  printd_: null
};
