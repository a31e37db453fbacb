# Compiles one-line sources against the include views of the layer folders
# (build/layer_views, made by the top CMakeLists.txt): a folder's view finds
# the headers of the folders below it and not those of a folder above, so an
# upward include fails to compile in any form, even for an inline function
# that leaves no symbol for the link check to see.
#   cmake -DCOMPILER=c++ -DVIEWS=dir -DODBC=dir -DWORK=dir -P check_views.cmake
file(MAKE_DIRECTORY ${WORK})
set(_failures 0)
# (view, header, whether it compiles)
set(_cases
  "dal|execute/exec.h|no"
  "dal|states/states.h|no"
  "zrv|dal/dal.h|no"
  "support|crypt/scramble.h|no"
  "dal|zrv/zrv.h|yes"
  "dal|support/list.h|yes"
  "execute|dal/dal.h|yes"
  "support|qvsf/handles.h|yes")
foreach(_case ${_cases})
  string(REPLACE "|" ";" _fields "${_case}")
  list(GET _fields 0 _view)
  list(GET _fields 1 _header)
  list(GET _fields 2 _expected)
  string(MAKE_C_IDENTIFIER "${_view}_${_header}" _stem)
  set(_source ${WORK}/${_stem}.cpp)
  file(WRITE ${_source} "#include \"${_header}\"\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${VIEWS}/${_view} -I${ODBC} ${_source}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(_rc EQUAL 0)
    set(_got yes)
  elseif(_err MATCHES "No such file|file not found")
    set(_got no)
  else()
    set(_got "error: ${_err}")
  endif()
  if(NOT _got STREQUAL _expected)
    message("the ${_view} view including ${_header}: expected ${_expected}, got ${_got}")
    math(EXPR _failures "${_failures} + 1")
  endif()
endforeach()
if(_failures GREATER 0)
  message(FATAL_ERROR "${_failures} include view case(s) wrong")
endif()
