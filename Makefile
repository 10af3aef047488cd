# The one entry point: every target installs what is missing, configures and builds first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ifeq ($(CI),true)
  CMAKE_FLAGS += -DVANTREL_WARNINGS_AS_ERRORS=ON
endif

.PHONY: all deps configure build run demo demo-routed test bench fuzz package clean

all: build

# Each target installs the Debian packages of its purposes only (tools/debian-packages); a
# target's value reaches the deps step it runs first.
DEPS ?= build
run: DEPS = build run
demo: DEPS = build run demo
test: DEPS = build run demo test fuzz package
bench: DEPS = build run demo
package: DEPS = build package
fuzz: DEPS = build fuzz

deps:
	@tools/install-deps $(DEPS)

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: build
	$(BUILD_DIR)/bin/vantrel-scanner

# The scanner in a private network with simulated devices: nothing reaches the real network.
demo: build
	tools/demo $(BUILD_DIR)

# The same, with a router: devices behind it answer only to Other Networks….
demo-routed: build
	tools/demo $(BUILD_DIR) --routed

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure --parallel $(JOBS)

# Speed and memory figures, apart from the tests; each prints a table and writes JSON under
# $(BUILD_DIR)/bench.
bench: build
	bench/run $(BUILD_DIR)

# libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer, FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: deps
	fuzz/run --seconds $(FUZZ_SECONDS) --build-dir $(BUILD_DIR)-fuzz

# The two Debian packages: vantrel-scan (the command and the bind helper) and vantrel-scanner
# (the window and the simulator).
package: build
	packaging/make-package $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-fuzz
