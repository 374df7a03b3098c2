# Turns docs/scripting.md into the manual page bramel(1), so that the page is never a
# second copy to keep by hand. It knows only the small part of Markdown the reference uses:
#   "# Title" (first line, gives the page header), "## Section", "### Subsection",
#   paragraphs, "- " list items (continued by indented lines), ``` code blocks ```,
#   tables (a header row, a |---| row, then rows: the first cell becomes the tag),
#   and inline `code`, **bold** and [text](link).
# Usage: awk -v version=0.1.0 [-v name=bramel-gui] -f md2man.awk scripting.md [more.md ...] > bramel.1
# (POSIX awk). Files after the first are further sections; their "# Title" becomes a section.

function esc(s) {
  gsub(/\\/, "\\e", s)
  # The few letters beyond ASCII the texts quote, as groff's own glyph names (it reads bytes).
  gsub(/Ä/, "\\[:A]", s); gsub(/Ö/, "\\[:O]", s); gsub(/Ü/, "\\[:U]", s)
  gsub(/ä/, "\\[:a]", s); gsub(/ö/, "\\[:o]", s); gsub(/ü/, "\\[:u]", s)
  gsub(/ß/, "\\[ss]", s); gsub(/µ/, "\\[mc]", s); gsub(/à/, "\\[`a]", s)
  return s
}

# Inline markup of one line of text.
function inline(s,    out, n, i, parts, seg, p, q, text, link) {
  out = ""
  n = split(s, parts, "`")
  for (i = 1; i <= n; i++) {
    seg = parts[i]
    if (i % 2 == 0 && i < n) {
      out = out "\\fB" esc(seg) "\\fR"
      continue
    }
    if (i % 2 == 0) seg = "`" seg  # an unpaired backtick stays as it is
    seg = esc(seg)
    while (match(seg, /\*\*[^*]+\*\*/)) {
      seg = substr(seg, 1, RSTART - 1) "\\fB" substr(seg, RSTART + 2, RLENGTH - 4) "\\fR" \
            substr(seg, RSTART + RLENGTH)
    }
    while (match(seg, /\[[^]]+\]\([^)]+\)/)) {
      p = substr(seg, RSTART, RLENGTH)
      q = index(p, "](")
      text = substr(p, 2, q - 2)
      link = substr(p, q + 2, length(p) - q - 2)
      seg = substr(seg, 1, RSTART - 1) text " (" link ")" substr(seg, RSTART + RLENGTH)
    }
    out = out seg
  }
  return out
}

# A text line must not start with a roff control character.
function emit(s) {
  if (s ~ /^[.']/) s = "\\&" s
  print s
}

function trim(s) {
  sub(/^[ \t]+/, "", s)
  sub(/[ \t]+$/, "", s)
  return s
}

function upper(s) { return toupper(s) }

function endblock() {
  inpara = 0
  initem = 0
}

BEGIN {
  incode = 0
  inpara = 0
  initem = 0
  intable = 0
  if (version == "") version = "unknown"
  if (name == "") name = "bramel"
}

# Code blocks keep their lines exactly.
/^```/ {
  if (!incode) {
    endblock()
    print ".PP"
    print ".RS 4"
    print ".nf"
    incode = 1
  } else {
    print ".fi"
    print ".RE"
    incode = 0
  }
  next
}
incode {
  line = esc($0)
  if (line ~ /^[.']/) line = "\\&" line
  print line
  next
}

NR == 1 && /^# / {
  print ".TH \"" upper(name) "\" \"1\" \"\" \"Bramel " version "\" \"Bramel Manual\""
  next
}

# Further files (other parts of the reference) follow as sections of their own: their
# headings move one level up.
FNR == 1 && NR != 1 { later = 1 }
later && /^# / {
  endblock(); intable = 0
  print ".SH \"" upper(substr($0, 3)) "\""
  next
}
later && /^## / {
  endblock(); intable = 0
  print ".SS \"" substr($0, 4) "\""
  next
}
later && /^### / {
  endblock(); intable = 0
  print ".PP"
  emit("\\fB" inline(substr($0, 5)) "\\fR")
  next
}

/^## / {
  endblock(); intable = 0
  t = substr($0, 4)
  print ".SH \"" upper(t) "\""
  next
}
/^### / {
  endblock(); intable = 0
  print ".SS \"" substr($0, 5) "\""
  next
}
/^#### / {
  endblock(); intable = 0
  print ".PP"
  emit("\\fB" inline(substr($0, 6)) "\\fR")
  next
}

/^\|/ {
  endblock()
  line = $0
  if (!intable) {  # the header row
    intable = 1
    next
  }
  if (line ~ /^\|[- :|]+\|?[ ]*$/) next  # the separator row
  sub(/^\|/, "", line)
  sub(/\|[ ]*$/, "", line)
  n = split(line, cells, "|")
  print ".TP"
  emit(inline(trim(cells[1])))
  body = ""
  for (i = 2; i <= n; i++) {
    c = trim(cells[i])
    if (c == "") continue
    body = body == "" ? inline(c) : body " \\(em " inline(c)
  }
  if (body != "") emit(body)
  next
}
{ intable = 0 }

/^[ \t]*$/ {
  endblock()
  next
}

/^- / {
  inpara = 0
  print ".IP \\(bu 2"
  emit(inline(substr($0, 3)))
  initem = 1
  next
}

initem && /^  / {
  emit(inline(trim($0)))
  next
}

{
  if (!inpara && !initem) print ".PP"
  inpara = 1
  emit(inline(trim($0)))
}
