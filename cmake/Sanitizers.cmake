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
