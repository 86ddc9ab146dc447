# Writes a C++ source that holds the bytes of INPUT as the array SYMBOL and their exact count
# as SYMBOL##Size, without a terminating zero byte.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstdint>\n\n"
  "namespace pravel {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const std::uint32_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n"
  "const std::uint32_t ${SYMBOL}Size = ${size};\n"
  "}  // namespace pravel\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
