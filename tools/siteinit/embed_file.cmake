# Writes OUTPUT, a C++ source that defines `extern const char NAME[]` with the bytes of INPUT
# and a terminating zero, and NAME##Size, their number without the zero.
#   cmake -DINPUT=file -DOUTPUT=file.cc -DNAME=kName -P embed_file.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}
"// Made by embed_file.cmake from ${INPUT}; edit that file instead.\n"
"#include <cstddef>\n\n"
"extern const char ${NAME}[];\n"
"extern const std::size_t ${NAME}Size;\n"
"const char ${NAME}[] = {\n  ${bytes}0x00};\n"
"const std::size_t ${NAME}Size = ${size};\n")
