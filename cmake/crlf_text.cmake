# Run at install time on Windows: the text files people open in Notepad get
# CRLF line ends (an LF-only file shows as one line in older editors).
# CRLF_ROOT: the installed tree.
file(GLOB_RECURSE texts LIST_DIRECTORIES false
  "${CRLF_ROOT}/*.md" "${CRLF_ROOT}/*.txt" "${CRLF_ROOT}/*.xml" "${CRLF_ROOT}/*.sim" "${CRLF_ROOT}/*.hmi"
  "${CRLF_ROOT}/*.conf" "${CRLF_ROOT}/*.c" "${CRLF_ROOT}/*.h" "${CRLF_ROOT}/*.dbc" "${CRLF_ROOT}/*.eds"
  "${CRLF_ROOT}/LICENSE")
foreach(f ${texts})
  file(READ "${f}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${f}" "${text}")
endforeach()
