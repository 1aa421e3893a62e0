# Script mode: writes a C++ source holding the bytes of INPUT as the array NAME in namespace
# corvane::resources, with NAME##Size beside it.
#   cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed.cmake
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Sixteen bytes to a line keeps the generated file readable and the compiler's lines short.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} at build time; do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace corvane::resources {\n\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const std::size_t ${NAME}Size;\n"
  "const unsigned char ${NAME}[] = {\n  ${_bytes}\n};\n"
  "const std::size_t ${NAME}Size = ${_size};\n\n"
  "}  // namespace corvane::resources\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
