# Writes OUTPUT, a C++ file holding the operator's page's files (DIR/index.html,
# page.js, page.css) as string literals, for ui/page_files.h.
set(_body "")
set(_table "")
foreach(_pair "index.html|text/html; charset=utf-8" "page.js|text/javascript; charset=utf-8"
              "page.css|text/css; charset=utf-8")
  string(REPLACE "|" ";" _parts "${_pair}")
  list(GET _parts 0 _name)
  list(GET _parts 1 _type)
  file(READ "${DIR}/${_name}" _text)
  string(FIND "${_text}" ")korvane_page\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${_name} holds the literal's delimiter")
  endif()
  string(MAKE_C_IDENTIFIER "${_name}" _id)
  string(APPEND _body "const char k_${_id}[] = R\"korvane_page(${_text})korvane_page\";\n")
  string(APPEND _table "    {\"${_name}\", {k_${_id}, sizeof k_${_id} - 1, \"${_type}\"}},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from tools/ui/page/ by tools/ui/embed_page.cmake.
#include \"ui/page_files.h\"

#include <map>

namespace korvane::ui {
namespace {
${_body}}  // namespace

const PageFile *page_file(const std::string &name) {
  static const std::map<std::string, PageFile> files{
${_table}  };
  const auto found = files.find(name);
  return found == files.end() ? nullptr : &found->second;
}

}  // namespace korvane::ui
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
