# Writes the module manifest for a dial strip cut short: FONTS.md with the
# strip's line giving the cut file's digest and size, so the load-time check
# passes and the strip fails only when it is decoded.
# Inputs: STRIP (the cut file), MANIFEST (FONTS.md), OUT (the new manifest).
file(SHA256 ${STRIP} digest)
file(SIZE ${STRIP} size)
file(STRINGS ${MANIFEST} lines)
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [0-9]+ ([^ ]*/thrumbo-dial\\.png .*)$")
    set(line "${digest} ${size} ${CMAKE_MATCH_1}")
  endif()
  string(APPEND text "${line}\n")
endforeach()
file(WRITE ${OUT} "${text}")
