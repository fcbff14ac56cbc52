# Writes a C++ source that holds every file of ROOTS_DIR as a named byte array,
# listed in ascending byte order of the file names.
file(GLOB entries RELATIVE ${ROOTS_DIR} ${ROOTS_DIR}/*)
list(SORT entries COMPARE STRING)
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS entries)
  if(IS_DIRECTORY ${ROOTS_DIR}/${name})
    continue()
  endif()
  file(READ ${ROOTS_DIR}/${name} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "static const unsigned char kRoot${index}[] = {${bytes} 0x00};\n")
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(APPEND table "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(kRoot${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated at build time from the roots folder; do not edit.
#include \"timestamp/embedded_roots.hpp\"

namespace morra::verify {
namespace {
${body}
}  // namespace

std::span<const EmbeddedFile> embeddedRootFiles() {
  static const EmbeddedFile files[] = {
${table}    {\"\", std::string_view()},
  };
  return std::span<const EmbeddedFile>(files, ${index});
}

}  // namespace morra::verify
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
