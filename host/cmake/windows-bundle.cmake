# What lies beside pellora-sync.exe in build-windows/bin/ (and goes into the
# installers with it): WebView2Loader.dll, which the window loads from its own
# folder at run time, and the third-party notices of everything the programs are
# built from.
set(PELLORA_WEBVIEW2_LOADER ${PELLORA_WINDOWS_PREFIX}/share/webview2/WebView2Loader.dll)
set(PELLORA_THIRD_PARTY_LICENCES ${PELLORA_WINDOWS_PREFIX}/share/pellora/third-party-licences.txt)
foreach(file ${PELLORA_WEBVIEW2_LOADER} ${PELLORA_THIRD_PARTY_LICENCES})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: scripts/windows-deps.sh puts it into the prefix")
  endif()
endforeach()
configure_file(${PELLORA_WEBVIEW2_LOADER} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/WebView2Loader.dll COPYONLY)

set(NOTICES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/THIRD-PARTY-NOTICES.txt)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.head.txt notices_head)
file(READ ${PELLORA_THIRD_PARTY_LICENCES} notices_licences)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.head.txt ${PELLORA_THIRD_PARTY_LICENCES})
# Windows readers expect CR LF.
string(REPLACE "\r\n" "\n" notices "${notices_head}${notices_licences}")
string(REPLACE "\n" "\r\n" notices "${notices}")
# Written as it is (the texts hold "@" and "${"), and only when it changed.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt "${notices}")
file(COPY_FILE ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt ${NOTICES} ONLY_IF_DIFFERENT)
