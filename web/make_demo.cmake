# Makes demo.js: the page's example records, c:\vexa\demo\Vexa1.dat and
# on, each the first 100 intervals of one real series of data/rr, written
# as beatrec writes a record (one interval and " \r\n" a line).
#   cmake -DSERIES="a.rr;b.rr" -DOUTPUT=demo.js -P make_demo.cmake
set(records "")
set(number 0)
foreach(series ${SERIES})
  file(STRINGS ${series} lines)
  set(text "")
  set(count 0)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line MATCHES "^-?[0-9]+$" AND count LESS 100)
      string(APPEND text "${line} \\r\\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(NOT count EQUAL 100)
    message(FATAL_ERROR "${series} has fewer than 100 intervals")
  endif()
  math(EXPR number "${number} + 1")
  string(APPEND records "  ['Vexa${number}.dat', '${text}'],\n")
endforeach()
file(WRITE ${OUTPUT} "// The example records of c:\\vexa\\demo, made from real series when the page is built.\nwindow.VEXA_DEMO = [\n${records}];\n")
