#!/usr/bin/env python3
"""Checks a PDF's ParentTree against its structure tree and page content, both ways, from
`qpdf --json --json-stream-data=inline --decode-level=all` alone.

  parent_tree_check.py FILE.pdf     exit 0 when consistent, 1 with one line a problem
"""
import base64
import json
import re
import subprocess
import sys

REF = re.compile(r"^(\d+) (\d+) R$")


def is_ref(v):
    return isinstance(v, str) and REF.match(v) is not None


class Pdf:
    def __init__(self, path):
        out = subprocess.run(["qpdf", "--json", "--json-stream-data=inline", "--decode-level=all", path],
                             check=False, capture_output=True).stdout
        self.json = json.loads(out)
        self.objects = self.json["qpdf"][1]

    def obj(self, ref):
        o = self.objects.get("obj:" + ref)
        if o is None:
            return None
        if "stream" in o:
            return o["stream"]
        return o.get("value")

    def resolve(self, v):
        seen = set()
        while is_ref(v) and v not in seen:
            seen.add(v)
            o = self.obj(v)
            v = o.get("dict") if isinstance(o, dict) and "dict" in o and "data" in o else o
        return v

    def data(self, ref):
        o = self.obj(ref)
        if isinstance(o, dict) and "data" in o and o["data"] is not None:
            return base64.b64decode(o["data"])
        return b""


WS = b" \t\r\n\f\0"
DELIMS = b"()<>[]{}/%"


def tokens(data):
    """Content tokens: ('op', word), ('dict', {key: value}) for << >> (flat), ('other', None)."""
    i, n = 0, len(data)
    while i < n:
        c = data[i:i + 1]
        if c in (b" ", b"\t", b"\r", b"\n", b"\f", b"\0"):
            i += 1
        elif c == b"%":
            while i < n and data[i:i + 1] not in (b"\r", b"\n"):
                i += 1
        elif c == b"(":
            depth, i = 1, i + 1
            while i < n and depth:
                ch = data[i:i + 1]
                if ch == b"\\":
                    i += 1
                elif ch == b"(":
                    depth += 1
                elif ch == b")":
                    depth -= 1
                i += 1
            yield ("other", None)
        elif data[i:i + 2] == b"<<":
            j = data.find(b">>", i)
            j = n if j < 0 else j
            body = data[i + 2:j].decode("latin-1")
            m = re.search(r"/MCID\s+(-?\d+)", body)
            yield ("dict", {"MCID": int(m.group(1))} if m else {})
            i = j + 2
        elif c == b"<":
            j = data.find(b">", i)
            i = n if j < 0 else j + 1
            yield ("other", None)
        elif c == b"/":
            j = i + 1
            while j < n and data[j:j + 1] not in WS and data[j] not in DELIMS:
                j += 1
            yield ("name", data[i + 1:j].decode("latin-1"))
            i = j
        elif c in (b"[", b"]", b"{", b"}", b">", b")"):
            i += 1
        else:
            j = i
            while j < n and data[j:j + 1] not in WS and data[j] not in DELIMS:
                j += 1
            word = data[i:j].decode("latin-1")
            i = j
            if word == "ID":
                # Inline image data up to a white-space-framed EI.
                m = re.compile(rb"\sEI(\s|$)").search(data, i + 1)
                i = n if m is None else m.end()
                continue
            if re.match(r"^[-+.\d]", word):
                yield ("other", None)
            else:
                yield ("op", word)


def content_mcids(pdf, page):
    """The MCIDs opened by BDC in the page's own content."""
    d = pdf.resolve(page["object"])
    res = pdf.resolve(d.get("/Resources")) or {}
    props = pdf.resolve(res.get("/Properties")) or {}
    found = []
    for ref in page["contents"]:
        pending = []
        for kind, value in tokens(pdf.data(ref)):
            if kind == "op":
                if value == "BDC" and len(pending) >= 1:
                    last = pending[-1]
                    mcid = None
                    if last[0] == "dict":
                        mcid = last[1].get("MCID")
                    elif last[0] == "name":
                        p = pdf.resolve(props.get("/" + last[1]))
                        if isinstance(p, dict) and isinstance(p.get("/MCID"), int):
                            mcid = p["/MCID"]
                    if mcid is not None:
                        found.append(mcid)
                pending = []
            else:
                pending.append((kind, value))
    return found


def number_tree(pdf, node, out, seen, depth=0):
    if depth > 32:
        return
    if is_ref(node):
        if node in seen:
            return
        seen.add(node)
    d = pdf.resolve(node)
    if not isinstance(d, dict):
        return
    nums = pdf.resolve(d.get("/Nums"))
    if isinstance(nums, list):
        for i in range(0, len(nums) - 1, 2):
            if isinstance(nums[i], int):
                out[nums[i]] = nums[i + 1]
    kids = pdf.resolve(d.get("/Kids"))
    if isinstance(kids, list):
        for k in kids:
            number_tree(pdf, k, out, seen, depth + 1)


def main(path):
    pdf = Pdf(path)
    problems = []
    root = pdf.resolve(pdf.objects["trailer"]["value"].get("/Root"))
    sroot = pdf.resolve(root.get("/StructTreeRoot")) if isinstance(root, dict) else None
    if not isinstance(sroot, dict):
        print("no structure tree")
        return 1
    pages = pdf.json["pages"]
    page_refs = [p["object"] for p in pages]

    # Element references reachable from the root, and what each holds.
    holds = {}  # (page ref, mcid) -> element
    objrs = {}  # object ref -> element
    elements = set()
    seen = set()

    def walk(value, elem, page, depth):
        if depth > 200:
            return
        if is_ref(value):
            if value in seen:
                return
            seen.add(value)
        v = pdf.resolve(value)
        if isinstance(v, int):
            if elem and page:
                holds.setdefault((page, v), []).append(elem)
        elif isinstance(v, list):
            for k in v:
                walk(k, elem, page, depth + 1)
        elif isinstance(v, dict):
            t = v.get("/Type")
            if t == "/MCR":
                if "/Stm" in v:
                    return
                pg = v.get("/Pg", page)
                if elem and pg and isinstance(v.get("/MCID"), int):
                    holds.setdefault((pg, v["/MCID"]), []).append(elem)
            elif t == "/OBJR":
                if elem and is_ref(v.get("/Obj")):
                    objrs.setdefault(v["/Obj"], []).append(elem)
            elif isinstance(v.get("/S"), str) and v["/S"].startswith("/"):
                me = value if is_ref(value) else None
                if me:
                    elements.add(me)
                walk(v.get("/K"), me, v.get("/Pg", page), depth + 1)

    walk(sroot.get("/K"), None, None, 0)

    tree = {}
    number_tree(pdf, sroot.get("/ParentTree"), tree, set())

    for key, elems in holds.items():
        if len(elems) > 1:
            problems.append(f"MCID {key[1]} on page {key[0]} is held by several elements: {elems}")

    for page in pages:
        pref = page["object"]
        pd = pdf.resolve(pref)
        mcids = content_mcids(pdf, page)
        held_here = {m: e[0] for (p, m), e in holds.items() if p == pref}
        key = pd.get("/StructParents")
        if not mcids and not held_here:
            continue
        if not isinstance(key, int):
            problems.append(f"page {pref} has marked content but no StructParents")
            continue
        arr = pdf.resolve(tree.get(key))
        if not isinstance(arr, list):
            problems.append(f"page {pref}: ParentTree entry {key} is not an array")
            continue
        for m in mcids:
            entry = arr[m] if 0 <= m < len(arr) else None
            if entry is None:
                continue
            if entry not in elements:
                problems.append(f"page {pref} MCID {m}: ParentTree names {entry}, not a reachable element")
            elif held_here.get(m) != entry:
                problems.append(f"page {pref} MCID {m}: ParentTree names {entry}, which does not hold it")
        for m, elem in held_here.items():
            if m not in mcids:
                problems.append(f"page {pref} MCID {m}: held by {elem} but not in the page's content")
            entry = arr[m] if 0 <= m < len(arr) else None
            if entry != elem:
                problems.append(f"page {pref} MCID {m}: held by {elem} but the ParentTree names {entry}")

    # Objects with a StructParent, and the objects elements reference.
    for name, o in pdf.objects.items():
        if not name.startswith("obj:"):
            continue
        ref = name[4:]
        d = o.get("value") if "value" in o else o.get("stream", {}).get("dict")
        if not isinstance(d, dict) or not isinstance(d.get("/StructParent"), int):
            continue
        entry = tree.get(d["/StructParent"])
        if entry is None:
            continue
        if entry not in elements or entry not in objrs.get(ref, []):
            problems.append(f"object {ref}: ParentTree names {entry}, which holds no OBJR of it")
    for ref, elems in objrs.items():
        d = pdf.resolve(ref)
        key = d.get("/StructParent") if isinstance(d, dict) else None
        if not isinstance(key, int):
            problems.append(f"object {ref} is referenced by {elems[0]} but has no StructParent")
        elif tree.get(key) != elems[0]:
            problems.append(f"object {ref}: held by {elems[0]} but the ParentTree names {tree.get(key)}")

    for p in problems:
        print(p)
    if not problems:
        print("consistent")
    del page_refs
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
