# The WebView2 SDK for the Windows shell: the NuGet package that `./kestrel deps` restores into
# build/nuget, at the version pinned in cmake/webview2/webview2-sdk.csproj.
#
# Defines kestrel_webview2_sdk (headers) and KESTREL_WEBVIEW2_LOADER (the loader library the
# program carries beside itself) when the package is there; KESTREL_WEBVIEW2_FOUND tells.
set(KESTREL_WEBVIEW2_FOUND OFF)
if(NOT WIN32)
  return()
endif()

file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/webview2/webview2-sdk.csproj KESTREL_WEBVIEW2_PIN
     REGEX "PackageDownload Include=\"Microsoft.Web.WebView2\"")
string(REGEX MATCH "Version=\"\\[([0-9.]+)\\]\"" _ "${KESTREL_WEBVIEW2_PIN}")
set(KESTREL_WEBVIEW2_VERSION "${CMAKE_MATCH_1}")
if(NOT KESTREL_WEBVIEW2_VERSION)
  message(FATAL_ERROR "cmake/webview2/webview2-sdk.csproj pins no version of Microsoft.Web.WebView2")
endif()

set(KESTREL_NUGET_PACKAGES "${PROJECT_SOURCE_DIR}/build/nuget" CACHE PATH
    "Folder the NuGet packages are restored into (./kestrel deps)")
set(KESTREL_WEBVIEW2_SDK "${KESTREL_NUGET_PACKAGES}/microsoft.web.webview2/${KESTREL_WEBVIEW2_VERSION}/build/native")

if(NOT EXISTS "${KESTREL_WEBVIEW2_SDK}/include/WebView2.h" OR NOT EXISTS "${KESTREL_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
  message(STATUS "WebView2 SDK ${KESTREL_WEBVIEW2_VERSION} not found in ${KESTREL_NUGET_PACKAGES} (./kestrel deps fetches it)")
  return()
endif()

add_library(kestrel_webview2_sdk INTERFACE)
# A system folder, so that the SDK's own pragmas and warnings stay out of our strict build;
# our small compatibility headers come first.
target_include_directories(kestrel_webview2_sdk SYSTEM INTERFACE
  ${CMAKE_CURRENT_LIST_DIR}/webview2 ${KESTREL_WEBVIEW2_SDK}/include)
set(KESTREL_WEBVIEW2_LOADER "${KESTREL_WEBVIEW2_SDK}/x64/WebView2Loader.dll")
set(KESTREL_WEBVIEW2_FOUND ON)
message(STATUS "WebView2 SDK ${KESTREL_WEBVIEW2_VERSION}: ${KESTREL_WEBVIEW2_SDK}")
