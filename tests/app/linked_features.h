// Which form of each opt-in feature this test program links, as its target in
// tests/app/CMakeLists.txt names them (corvane_add_app_test): the rows that need a form run only
// in a program that links it.
#pragma once

namespace corvane::app::testing {

inline constexpr bool kLinksResumedTransfer = CORVANE_LINKED_RESUMED_TRANSFER;
inline constexpr bool kLinksPatchStaging = CORVANE_LINKED_PATCH_STAGING;
inline constexpr bool kLinksUpdateServerConnect = CORVANE_LINKED_UPDATE_SERVER_CONNECT;
inline constexpr bool kLinksFileTransport = CORVANE_LINKED_FILE_TRANSPORT;
inline constexpr bool kLinksFleetReport = CORVANE_LINKED_FLEET_REPORT;

}  // namespace corvane::app::testing
