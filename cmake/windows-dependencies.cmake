# What the Windows cross-build takes instead of the Linux packages' CMake files:
# Boost, spdlog and fmt as headers only (their Linux packages' headers, linked
# into the prefix of scripts/windows-deps.sh), and the Windows API settings Asio
# and Beast want.

add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 BOOST_ALL_NO_LIB)
# Big Asio/Beast translation units exceed the default section count of PE objects.
add_compile_options(-Wa,-mbig-obj)

find_path(PELLORA_BOOST_INCLUDE_DIR boost/version.hpp REQUIRED)
find_path(PELLORA_SPDLOG_INCLUDE_DIR spdlog/spdlog.h REQUIRED)

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${PELLORA_BOOST_INCLUDE_DIR})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# Boost.JSON compiled once, from its header-only source (written only when it
# changes, so a new configure does not rebuild it).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/boost_json_src.cpp CONTENT "#include <boost/json/src.hpp>\n")
add_library(pellora_boost_json STATIC ${CMAKE_BINARY_DIR}/boost_json_src.cpp)
target_link_libraries(pellora_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS pellora_boost_json)

add_library(spdlog::spdlog INTERFACE IMPORTED)
target_include_directories(spdlog::spdlog SYSTEM INTERFACE ${PELLORA_SPDLOG_INCLUDE_DIR})
target_compile_definitions(spdlog::spdlog INTERFACE SPDLOG_HEADER_ONLY SPDLOG_FMT_EXTERNAL FMT_HEADER_ONLY)

# Test discovery runs the test programs under Wine: at test time, not at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
