# Makes a manual page from its one source in docs/ with lowdown (cmake -P):
#   -DSOURCE=docs/NAME.md -DOUTPUT=NAME.1 -DNAME=NAME -DSECTION=1 -DVERSION=x.y.z
#   -DLOWDOWN=lowdown -DPRECONV=preconv
# The source's first line, the title "# NAME(1)", is left to the page's header. Its "##"
# headings become the page's sections and "###" its subsections. Characters beyond ASCII become
# roff escapes (preconv, of groff-base), so that the page reads the same whatever the reader's
# encoding.
foreach(variable SOURCE OUTPUT NAME SECTION VERSION LOWDOWN PRECONV)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "manual_page.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${SOURCE} text)
string(REGEX REPLACE "^# [^\n]*\n" "" text "${text}")
set(body ${OUTPUT}.md)
file(WRITE ${body} "${text}")

string(TOUPPER ${NAME} title)
execute_process(
  COMMAND ${LOWDOWN} -s -Tman -M title=${title} -M section=${SECTION}
          "-M source=zelmusic ${VERSION}" -M shiftheadinglevelby=-1 ${body}
  COMMAND ${PRECONV} -e utf-8
  OUTPUT_VARIABLE page
  RESULTS_VARIABLE results
  ERROR_VARIABLE errors)
foreach(result ${results})
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lowdown or preconv failed on ${SOURCE}: ${errors}")
  endif()
endforeach()
# Tables as wide as their text needs, their last column taking the rest of the line (lowdown
# spreads every column over the whole line, which leaves long cells in narrow columns).
string(REGEX REPLACE "tab\\(\\|\\) expand allbox;\n([^\n]*)\n([^\n]*)\\.\n"
       "tab(|) allbox;\n\\1x\n\\2x.\n" page "${page}")
# preconv's line-number request names its standard input; the first line tells the reader to
# run tbl for the tables.
string(REGEX REPLACE "^\\.lf 1 -\n" "" page "${page}")
file(WRITE ${OUTPUT}.tmp "'\\\" t\n${page}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
file(REMOVE ${body})
