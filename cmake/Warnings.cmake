# Every target of the project links this to get the same warning set.
add_library(ferrolite_warnings INTERFACE)
target_compile_options(ferrolite_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wconversion -Wsign-conversion -Wnull-dereference
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(FERROLITE_WERROR)
  target_compile_options(ferrolite_warnings INTERFACE -Werror)
endif()
