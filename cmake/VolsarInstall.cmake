# The kit installed for door authors: the door and the tools, the kit's
# headers under include/volsar/, its static libraries as they are layered,
# a CMake package (find_package(Volsar CONFIG), target Volsar::Volsar) and
# a pkg-config file. Inside another project's build (add_subdirectory) the
# same targets are there under the same names.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VOLSAR_VERSION 2.67)
set(VOLSAR_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/volsar)
set(VOLSAR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Volsar)

# Lowest layer first; each library's file is named for the kit, so that a
# prefix shared with other software holds no libplatform.a.
set(VOLSAR_LAYERS ansi_parser bbsrecords platform console comm shell kit volsar)
foreach(layer IN LISTS VOLSAR_LAYERS)
  if(layer STREQUAL "volsar")
    set_target_properties(volsar PROPERTIES OUTPUT_NAME volsar EXPORT_NAME Volsar)
  else()
    set_target_properties(${layer} PROPERTIES OUTPUT_NAME volsar_${layer} EXPORT_NAME ${layer})
  endif()
  if(NOT TARGET Volsar::${layer})
    get_target_property(export_name ${layer} EXPORT_NAME)
    add_library(Volsar::${export_name} ALIAS ${layer})
  endif()
endforeach()

# The kit's headers include each other by path from the project root
# ("platform/dos.h"), and a door includes <volsar/volsar.h>: both resolve
# in the checkout and in the installed tree.
foreach(layer bbsrecords platform ansi_parser)
  target_include_directories(${layer} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${VOLSAR_INCLUDE_DIR}>)
  target_compile_features(${layer} PUBLIC cxx_std_20)
endforeach()

install(TARGETS miravelt bbsfiles bbsnode lineloop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${VOLSAR_LAYERS} EXPORT VolsarTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Headers: those of the kit's layers and the platform's own, not its
# insides (the machine and its host bridges), which no door sees.
# The door's own header, <volsar/volsar.h>, is at the top of them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kit ${PROJECT_SOURCE_DIR}/console
                  ${PROJECT_SOURCE_DIR}/comm ${PROJECT_SOURCE_DIR}/shell
                  ${PROJECT_SOURCE_DIR}/ansi
  DESTINATION ${VOLSAR_INCLUDE_DIR} FILES_MATCHING PATTERN "*.h")
file(GLOB VOLSAR_PLATFORM_HEADERS ${PROJECT_SOURCE_DIR}/platform/*.h)
install(FILES ${VOLSAR_PLATFORM_HEADERS} DESTINATION ${VOLSAR_INCLUDE_DIR}/platform)
# The record layouts the kit's records are read through.
file(GLOB VOLSAR_RECORD_HEADERS ${PROJECT_SOURCE_DIR}/platform/records/record_layout.h
     ${PROJECT_SOURCE_DIR}/platform/records/record_writer.h)
install(FILES ${VOLSAR_RECORD_HEADERS} DESTINATION ${VOLSAR_INCLUDE_DIR}/platform/records)
file(GLOB VOLSAR_ENTRY_HEADERS ${PROJECT_SOURCE_DIR}/volsar/*.h)
install(FILES ${VOLSAR_ENTRY_HEADERS} DESTINATION ${VOLSAR_INCLUDE_DIR})

install(EXPORT VolsarTargets NAMESPACE Volsar:: DESTINATION ${VOLSAR_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VolsarConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VolsarConfig.cmake INSTALL_DESTINATION ${VOLSAR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VolsarConfigVersion.cmake
  VERSION ${VOLSAR_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VolsarConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/VolsarConfigVersion.cmake
  DESTINATION ${VOLSAR_CMAKE_DIR})

# pkg-config: the prefix found from the file's own place, so the tree may
# be installed anywhere (cmake --install --prefix) and moved. Static
# libraries, highest layer first.
file(RELATIVE_PATH VOLSAR_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" VOLSAR_PC_TO_PREFIX "${VOLSAR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/volsar.pc.in ${CMAKE_CURRENT_BINARY_DIR}/volsar.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/volsar.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
