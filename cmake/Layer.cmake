# ferrolite_layer(<name> SOURCES ... DEPENDS ...): one static library per layer folder.
# Includes are written from the repository root ("engine/ECC.h").
function(ferrolite_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(ferrolite_${name} STATIC ${L_SOURCES})
  target_include_directories(ferrolite_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(ferrolite_${name} PUBLIC ${L_DEPENDS} PRIVATE ferrolite_warnings)
  add_library(ferrolite::${name} ALIAS ferrolite_${name})
endfunction()
