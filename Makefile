# The project's front door. `make test` sets up, builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build test test-asan test-tsan bench clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# In CI (CI=true) the sanitizer builds of the tests run as well.
test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
ifeq ($(CI),true)
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
endif

test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAPESTRY_SANITIZE=ON -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# ThreadSanitizer: only the test programs and tests of threads, locks, cross-thread messages and the
# run loop, to keep CI short.
TSAN_TARGETS = foundation_tests player_tests host_runloop_tests
TSAN_TESTS = ^(Clock|PlatformEvent|TSafeThread|ThreadList|PlatformCriticalSection|BackgroundThread|NetworkASync|CorePlayerMessages|RunLoop)[A-Za-z]*\.
test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DTAPESTRY_TSAN=ON -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@cd $(TSAN_BUILD) && ctest -j $(JOBS) -R '$(TSAN_TESTS)' --output-on-failure --timeout 600

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
