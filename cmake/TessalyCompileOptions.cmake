# Warning and sanitizer flags shared by every target of the project.
add_library(tessaly_options INTERFACE)
target_compile_options(tessaly_options INTERFACE -Wall -Wextra)
if(TESSALY_WERROR)
    target_compile_options(tessaly_options INTERFACE -Werror)
endif()
# Qt's deprecated API stays out, so the code keeps building on newer Qt 6.
target_compile_definitions(tessaly_options INTERFACE
    QT_NO_URL_CAST_FROM_STRING QT_DISABLE_DEPRECATED_UP_TO=0x060400)

if(TESSALY_FUZZ)
    # Coverage instrumentation for everything the fuzz targets reach.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(TESSALY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Adds one QtTest executable per source file matching GLOB in the calling folder.
function(tessaly_add_tests glob)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${glob})
    foreach(source IN LISTS sources)
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test tessaly_options)
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TESSALY_BUILD_DIR=${CMAKE_BINARY_DIR}"
            TIMEOUT 600)
    endforeach()
endfunction()
