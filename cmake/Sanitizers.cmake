# CORVANE_SANITIZE applies to every target of the tree, so that the module,
# the SDK stand-in, the reference core and the tests are instrumented alike.
if(CORVANE_SANITIZE)
  set(_san "-fsanitize=${CORVANE_SANITIZE}" -fno-omit-frame-pointer -g)
  if(CORVANE_SANITIZE MATCHES "undefined")
    list(APPEND _san -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

# The fuzz configuration instruments the whole tree for coverage and with
# AddressSanitizer and UBSan, so that a fuzz target that drives the module
# gets feedback from all of it; only the fuzz targets link libFuzzer itself.
if(CORVANE_FUZZ)
  set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
  add_compile_options(${_fuzz})
  add_link_options(-fsanitize=address,undefined)
endif()
