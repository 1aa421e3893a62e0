# The end-to-end build with both network settings on (CORVANE_RESUME_TRANSFERS and
# CORVANE_BUSY_SERVER_RETRIES), which the test build leaves off: the same launcher sources
# with a build configuration of its own, whose update phase budget leaves room for the pause
# before a try again (up to 5 s). Included from this folder's CMakeLists.txt, for wine.cmake too.
function(corvane_add_resilient_launcher target)
  corvane_add_configured_launcher(${target} NAME resilient
                                  SETTINGS CORVANE_RESUME_TRANSFERS_VALUE true
                                           CORVANE_BUSY_SERVER_RETRIES_VALUE true
                                           CORVANE_UPDATE_PHASE_BUDGET_MS 30000)
endfunction()
