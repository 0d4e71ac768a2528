# Writes OUTPUT, a C++ fragment that holds the two console fonts from
# FONT_DIR decompressed, as the arrays kCellFontBytes and kGraphicFontBytes.
# Run with cmake -P at build time; gzip does the decompressing.

function(embed variable file)
  execute_process(COMMAND gzip -dc "${FONT_DIR}/${file}"
                  OUTPUT_FILE "${OUTPUT}.psf" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot decompress ${FONT_DIR}/${file}; it is part of the package console-setup-linux")
  endif()
  file(READ "${OUTPUT}.psf" hex HEX)
  file(REMOVE "${OUTPUT}.psf")
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(([^,]*,){16})" "\\1\n" bytes "${bytes}")
  set(text "${text}constexpr uint8_t ${variable}[] = {\n${bytes}\n};\n" PARENT_SCOPE)
endfunction()

set(text "// Written by embed_fonts.cmake from ${FONT_DIR}.\n")
embed(kCellFontBytes CyrSlav-VGA16.psf.gz)
embed(kGraphicFontBytes CyrSlav-VGA8.psf.gz)
file(WRITE "${OUTPUT}.new" "${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
