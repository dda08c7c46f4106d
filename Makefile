# Thin wrappers over the CMake presets. `make demo` and `make test` install
# what is missing, build and run; see README.md.
SHELL := /bin/bash
DEMO_SECONDS ?= 15
DEMO_OUT := build/demo/corvane-out
# The demo's live view: a loopback address (DEMO_HTTP=127.0.0.1:0 picks a
# free port). Its buttons need the token in build/demo/live-token, made
# once with the demo.
DEMO_HTTP ?= 127.0.0.1:8090
# The module's log lines the demo prints: from its warnings (50) up; its
# informational lines (25) are in the event log all the same.
# DEMO_LOG_LEVEL=0 prints every one.
DEMO_LOG_LEVEL ?= 50
TEST_PRESETS ?= default asan tsan

.PHONY: deps browser-deps build demo test fuzz fuzz-long bench soak package format clean

deps:
	@scripts/install-deps

# ... and the npm package the browser test drives Chromium with.
browser-deps:
	@scripts/install-deps --browser

# Builds print one line (the whole output goes to build/logs/, and is shown
# when the build fails); JOBS=N limits the jobs of builds and test runs.
build: deps
	@scripts/make-step build default

# The module keeps CorvanePI.xml in its working directory and the reference
# core writes its output folder there: the demo runs in build/demo, on the
# boards of host/samples/demo-scenario.xml (the default boards with timed
# events) with the command script beside it, and leaves build/demo/corvane-out (the
# recordings in segments, their index, events.log, module-description.xml). The registry of
# an earlier demo goes first, so that every demo starts from the boards'
# defaults (the module would re-apply the settings the last one changed).
demo: build
	@rm -rf $(DEMO_OUT) build/demo/CorvanePI.xml build/demo/CorvanePI.xml.pending
	@mkdir -p build/demo
	@[ -s build/demo/live-token ] || (umask 077; od -An -N24 -tx1 /dev/urandom | tr -d ' \n' > build/demo/live-token)
	@echo "make: the demo, $(DEMO_SECONDS) s in build/demo, live at the address below (the page's buttons need the token in build/demo/live-token)"
	@cd build/demo && SDVR_SIM_CONFIG=../../host/samples/demo-scenario.xml \
	    ../default/bin/corvane-host --seconds $(DEMO_SECONDS) --script ../../host/samples/demo.script \
	    --http $(DEMO_HTTP) --http-token-file live-token --log-level $(DEMO_LOG_LEVEL)
	@echo "make: play a recording with: ffplay $(DEMO_OUT)/device1-video0-h264-*.mkv"

# Per preset: one build line, ctest's summary line and the whole output of
# any failed test (every log under build/logs/); then the bounded fuzz runs;
# last, one line of the counts over all of them. A failed build stops; failed
# tests do not stop the other presets, but fail the target.
test: browser-deps
	@scripts/make-step reset; status=0; \
	for p in $(TEST_PRESETS) fuzz; do \
	  scripts/make-step build $$p || exit 1; \
	  scripts/make-step test $$p || status=1; \
	done; \
	scripts/make-step total && exit $$status

fuzz: deps
	@scripts/make-step reset
	@scripts/make-step build fuzz
	@scripts/make-step test fuzz

# Every fuzz target for FUZZ_SECONDS each (default 600), with a corpus of
# its own kept under build/fuzz/long; figures per target at the end.
# FUZZ_JOBS targets run at once (make fuzz-long FUZZ_JOBS=6 runs all six).
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 1
fuzz-long: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz
	scripts/fuzz-long -j $(FUZZ_JOBS) $(FUZZ_SECONDS)

# The soak run: 8 boards x 16 cameras live through the module and the
# recorder for SOAK_SECONDS (default 600), sampling the host's memory, file
# descriptors, threads and CPU; figures and build/soak/soak.png at the end.
# Not part of make test (docs/reliability.md).
SOAK_SECONDS ?= 600
soak: build
	scripts/soak $(SOAK_SECONDS)

bench: build
	@for b in build/default/bin/bench_*; do [ -x "$$b" ] && "$$b"; done; true

# The Debian packages (docs/packages.md), into build/default/.
package: build
	@cmake --build --preset default --target package

# Formats every C and C++ source of the tree in place with .clang-format
# (the test suite checks that the tree follows it).
format: deps
	@find src ptypes sdk host tests bench fuzz -type f \( -name '*.c' -o -name '*.cc' \
	    -o -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i --style=file

clean:
	rm -rf build
