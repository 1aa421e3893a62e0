# The delta-updates build of the end-to-end scenarios: the same launcher sources with a build
# configuration that asks for a patch against each installed copy first. The tests make the
# patches they publish with Debian's zstd (and with corvane-publish).
# Included from this folder's CMakeLists.txt and wine.cmake; defines corvane_add_delta_launcher().
find_program(CORVANE_ZSTD zstd REQUIRED)
function(corvane_add_delta_launcher target)
  corvane_add_configured_launcher(${target} NAME delta SETTINGS CORVANE_DELTA_UPDATES_VALUE true)
endfunction()
