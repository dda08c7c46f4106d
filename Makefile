# Thin wrappers over the CMake presets. `make demo` and `make test` install
# what is missing, build and run; see README.md.
SHELL := /bin/bash
DEMO_SECONDS ?= 15
DEMO_OUT := build/demo/corvane-out
TEST_PRESETS ?= default asan tsan

.PHONY: deps build demo test fuzz fuzz-long bench package format clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default

# The module keeps CorvanePI.xml in its working directory and the reference
# core writes its output folder there: the demo runs in build/demo, on the
# boards of host/samples/demo-scenario.xml (the default boards with timed
# events) with the command script beside it, and leaves build/demo/corvane-out (one
# recording per channel, events.log, module-description.xml). The registry of
# an earlier demo goes first, so that every demo starts from the boards'
# defaults (the module would re-apply the settings the last one changed).
demo: build
	rm -rf $(DEMO_OUT) build/demo/CorvanePI.xml build/demo/CorvanePI.xml.pending
	mkdir -p build/demo
	cd build/demo && SDVR_SIM_CONFIG=../../host/samples/demo-scenario.xml \
	    ../default/bin/corvane-host --seconds $(DEMO_SECONDS) --script ../../host/samples/demo.script
	@echo
	@echo "make demo left $(CURDIR)/$(DEMO_OUT):"
	@ls -l $(DEMO_OUT)
	@echo "play a recording with: ffplay $(DEMO_OUT)/device1-video0-h264.mkv"

test: deps
	@set -e; for p in $(TEST_PRESETS); do \
	  echo "=== $$p build ==="; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p; \
	  echo "=== $$p tests ==="; \
	  ctest --preset $$p; \
	done
	@echo "=== fuzz build and bounded fuzz runs ==="
	@$(MAKE) --no-print-directory fuzz

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	ctest --preset fuzz

# Every fuzz target for FUZZ_SECONDS each (default 600), with a corpus of
# its own kept under build/fuzz/long; figures per target at the end.
FUZZ_SECONDS ?= 600
fuzz-long: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	scripts/fuzz-long $(FUZZ_SECONDS)

bench: build
	@for b in build/default/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# The Debian packages (docs/packages.md), into build/default/.
package: build
	cmake --build --preset default --target package

# Formats every C and C++ source of the tree in place with .clang-format
# (the test suite checks that the tree follows it).
format: deps
	@find src ptypes sdk host tests bench fuzz -type f \( -name '*.c' -o -name '*.cc' \
	    -o -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i --style=file

clean:
	rm -rf build
