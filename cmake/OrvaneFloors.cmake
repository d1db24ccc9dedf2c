# Folders are floors: a folder's library exposes only its own headers, as "folder/Header.h",
# through a folder of its own in the build tree that holds nothing but a link to it. A target
# then sees the headers of what it links (the floors below it) and of nothing else, so a
# header included from a floor above does not compile.
function(orvane_floor target)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(exposed "${CMAKE_BINARY_DIR}/floors/${folder}")
  file(MAKE_DIRECTORY "${exposed}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${exposed}/${folder}" SYMBOLIC)
  target_include_directories(${target} PUBLIC "${exposed}")
endfunction()
