# Fills the version into the manual page's title line:
#   cmake -DVERSION=1.2.3 -DIN=doc/quorvane.1 -DOUT=made/quorvane.1 -P doc/manual_page.cmake
# The checkout's page says "Quorvane" there; the installed one says
# "Quorvane <version>".
file(READ "${IN}" page)
string(REGEX REPLACE "^(\\.TH QUORVANE 1 [0-9-]+ \")Quorvane(\")" "\\1Quorvane ${VERSION}\\2" made "${page}")
if(made STREQUAL page)
  message(FATAL_ERROR "${IN}: its first line is not .TH QUORVANE 1 <date> \"Quorvane\" ...")
endif()
file(WRITE "${OUT}" "${made}")
