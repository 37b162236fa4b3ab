# Built-in values the makers choose. The production executable links vq_settings_prod; the test
# suite and the test-platform executable link vq_settings_test, built from the same template.
set(VQ_PLATFORM_HOST "app.varqo.ir" CACHE STRING "Host of the platform's panel pages")
set(VQ_API_BASE "https://app.varqo.ir" CACHE STRING "Base address of the sign-in API")
set(VQ_PLATFORM_DOMAIN "varqo.ir" CACHE STRING "The platform's bare domain")
set(VQ_SECOND_HOST "xelva.varqo.ir" CACHE STRING "The makers' second host")
set(VQ_INSTALLER_SIGNER "" CACHE STRING "Signer identity an installer must carry (empty: none accepted)")
set(VQ_EXTRA_CA_FILE "" CACHE FILEPATH "Extra TLS certificate (PEM) to trust, empty in production")
set(VQ_INSTALLER_CA_FILE "" CACHE FILEPATH
    "Extra root (PEM) an installer signature may chain to, empty in production")

set(VQ_TEST_PLATFORM_HOST "localhost")
set(VQ_TEST_API_BASE "https://localhost:18443")
set(VQ_TEST_PLATFORM_DOMAIN "localhost")
set(VQ_TEST_SECOND_HOST "xelva.localhost")
set(VQ_TEST_INSTALLER_SIGNER "Korvane Test Publisher")
set(VQ_TEST_EXTRA_CA_FILE "${CMAKE_SOURCE_DIR}/tests/fixtures/certs/ca.pem")
set(VQ_TEST_INSTALLER_CA_FILE "${CMAKE_SOURCE_DIR}/tests/fixtures/codesign/ca.pem")

function(vq_make_settings target variant host api domain second signer ca test_build installer_ca)
  set(VQ_S_HOST "${host}")
  set(VQ_S_API "${api}")
  set(VQ_S_DOMAIN "${domain}")
  set(VQ_S_SECOND "${second}")
  set(VQ_S_SIGNER "${signer}")
  set(VQ_S_CA "${ca}")
  set(VQ_S_TEST ${test_build})
  set(VQ_S_INSTALLER_CA "${installer_ca}")
  configure_file("${CMAKE_SOURCE_DIR}/src/settings/settings.cc.in"
                 "${CMAKE_BINARY_DIR}/generated/settings_${variant}.cc" @ONLY)
  add_library(${target} STATIC "${CMAKE_BINARY_DIR}/generated/settings_${variant}.cc")
  target_link_libraries(${target} PUBLIC vq_settings)
endfunction()
