# The project's front door. `make test` sets up, builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
# In CI, two jobs more than the cores (as ninja's own default): a compile waits on its files and a
# test on its servers, helper programs and sockets, and the spare job fills that time.
ifeq ($(CI),true)
JOBS ?= $(shell echo $$(($$(nproc) + 2)))
else
JOBS ?= $(shell nproc)
endif
CMAKE_FLAGS ?=

.PHONY: setup format format-check build run test test-asan test-tsan bench clean

setup:
	@scripts/setup

# In CI (CI=true) everything compiles once per run, under the sanitizers: test-asan builds the product,
# the tools, the benchmarks (which CI compiles but does not run) and every test, and runs the tests;
# test-tsan builds and runs the threaded ones. A third, optimized build would only compile the same
# product again.
BUILD_TESTS = ON
OPTIMIZED_FLAGS = -O2 -g -DNDEBUG
ifeq ($(CI),true)
ASAN_BENCH = ON
else
ASAN_BENCH = OFF
endif
BUILD_FLAGS = -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(OPTIMIZED_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(OPTIMIZED_FLAGS)"
# CI compiles every file once, cold: its unity batches are a whole test program, or 32 files of a
# library, which parses the common headers (and compiles the templates they instantiate) fewer
# times than the batches of 8 and 16 kept for builds while editing, where one changed file
# recompiles its whole batch. Two batches of a test program compiled as one take a fifth less time.
ifeq ($(CI),true)
CI_UNITY = -DTAPESTRY_LIBRARY_BATCH=32 -DTAPESTRY_TEST_BATCH=0
else
CI_UNITY =
endif

# Every C++ file of the project keeps the .clang-format style; CI refuses a file that differs.
CLANG_FORMAT ?= clang-format-14
format: setup
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs -P $(JOBS) -n 100 $(CLANG_FORMAT) --dry-run -Werror

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTAPESTRY_TESTS=$(BUILD_TESTS) $(BUILD_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program and opens the course player's library of the sample courses in a window. Its
# data folder (the library, the course copies, the settings) is the build's samples/data, which the
# build seeds with the sample library once.
run: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTAPESTRY_TESTS=$(BUILD_TESTS) $(BUILD_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tapestry
	@XDG_DATA_HOME=$(abspath $(BUILD))/samples/data $(BUILD)/platform/ios/app/tapestry $(BUILD)/samples/CoursePlayer.app

# Runs the tests of build folder $(1) (more CTest arguments in $(2)); when one fails, the failing
# cases are named from the suites' XML results (scripts/failed-cases), after CTest's own summary.
# A suite's timeout comes from its measured cost (cmake/TestSuites.cmake); --timeout is the other tests'.
run-tests = cd $(1) && rm -rf test-results && { ctest -j $(JOBS) --output-on-failure --timeout 120 $(2) \
	|| { $(CURDIR)/scripts/failed-cases .; exit 1; }; }

# CI checks the format first, so a misformatted file fails before the long builds. The sanitizer
# build carries the fuzz targets too (clang, TAPESTRY_FUZZ): after its tests, every fuzz target runs
# briefly over its seeds in that same build, while the ThreadSanitizer stage builds and runs beside
# it. A smoke run's mutations last a fixed time rather than a fixed number of runs, so the two stages
# side by side take little more than the longer of them, where one after the other took their sum;
# the fuzz targets only make fewer mutations in their seconds. Each stage's lines keep their own
# prefixes (fuzz-smoke:, ninja's and CTest's), and CI fails when either fails, after both have ended.
ifeq ($(CI),true)
test: format-check
	@eglinfo -B 2>&1 | head -n 40 || true
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory fuzz-smoke FUZZ_BUILD=$(ASAN_BUILD) & fuzz=$$!; \
		tsan=0; $(MAKE) --no-print-directory test-tsan || tsan=$$?; \
		smoke=0; wait $$fuzz || smoke=$$?; \
		[ $$tsan -eq 0 ] || echo "test-tsan failed"; [ $$smoke -eq 0 ] || echo "fuzz-smoke failed"; \
		[ $$tsan -eq 0 ] && [ $$smoke -eq 0 ]
else
test: build
	@$(call run-tests,$(BUILD),)
endif

# The sanitizer build compiles with clang, in half the time GCC takes over this code at -O0 under
# AddressSanitizer; GCC stays in CI through the ThreadSanitizer build (and `make build`), so both
# compilers keep the code warning-free. Unoptimized (Debug): at -O1 the build takes about three times
# as long, more than the test run saves; the few programs that only sweep cases are optimized instead
# (tapestry_optimize_sweeps). The sanitizer builds keep line tables only (-g1): their
# reports name functions, files and lines, and need no more. In CI (ASAN_FUZZ) it builds the fuzz
# targets as well, with fuzzer edge coverage in the code they drive (not in the test programs), so
# that one build serves the tests and fuzz-smoke; the comparison tracing of a full fuzz build would
# cost a fifth of the product's compile time and slow every test for a few seconds of mutations.
ASAN_CC ?= clang-14
ASAN_CXX ?= clang++-14
ifeq ($(CI),true)
ASAN_FUZZ = ON
ASAN_FLAGS = -DTAPESTRY_FUZZ_COVERAGE=edges $(CI_UNITY)
else
ASAN_FUZZ = OFF
ASAN_FLAGS =
endif
test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_C_COMPILER=$(ASAN_CC) -DCMAKE_CXX_COMPILER=$(ASAN_CXX) \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
		-DTAPESTRY_SANITIZE=ON -DTAPESTRY_BENCH=$(ASAN_BENCH) -DTAPESTRY_FUZZ=$(ASAN_FUZZ) $(ASAN_FLAGS) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@$(call run-tests,$(ASAN_BUILD),)

# ThreadSanitizer (GCC): only the test programs and tests of threads, locks, cross-thread messages,
# sockets, the run loop, the runtime globals, the worker runtime (with Mutex and Condition), helper
# processes, background image decodes (JPEG XR among them, through its helper), SQL connections
# with their workers, the SDL sound device and the stage video streams' decode threads, to keep CI
# short.
# At -O1: a fifth less compile time than -O2, and the threads' races are the same races.
TSAN_TARGETS = foundation_platform_tests netstream_tests vm_workers_tests concurrent_classes_tests shared_bytearray_tests channel_tests player_thread_tests host_runloop_tests raster_band_tests display_glyphs_tests image_decode_job_tests app_delegate_tests sql_connection_tests host_audio_tests net_tests rtmp_transport_tests lpad_discovery_tests rtmp_peer_tests rtmfp_host_tests rtmfp_group_bridge_tests rtmfp_connection_tests telemetry_tests worker_player_tests gpu3d_core_tests gpu3d_blocks_tests moviedebugger_tests api_interpreted_tests runtime_platform_tests media_tests host_capture_tests shader_script_tests gpu3d_vtf_tests
TSAN_TESTS = \.(AtomicSlotTable|CTGlobalsLifecycle|Clock|HelperProcess|PlatformEvent|TSafeThread|ThreadList|PlatformCriticalSection|BackgroundThread|NetworkASync|CorePlayerMessages|RunLoop|ThreadedSocket|TlsSocket|WaitNotifyMonitor|VMThread|SafepointManager|Aggregate|MutexState|ConcurrentClasses|SharedByteArray|ChannelTest|ItemQueueTest|RasterBands|CrispGlyphImages|ImageDecodeJobs|HostAppDelegate|BufferManagerThreads|MediaComponentManager|PublishQueueThreads|NetStreamDispatcher|NetStreamCore|LocalStreamController|NetStreamStatus|NetStreamEntryPoints|ServerStreamController|FrameQueue|SqlConnection|DecodedFrameQueue|PcmChunkQueue|DecodePipeline|StreamTeardown|PipelineStatus|PipelineBuild|DecodeStep|StreamPlayback|StreamAudioPull|StreamSoundPlayerThreads|SdlAudioDevice|SdlAudioQueue|AudioQueueSoundDevice|HttpClients|RtmpTransports|LpadDiscovery|RtmpPeer|RtmfpHost|GroupBridge|RtmfpConnection|PeerPublishing|SocketTransportLoopback|SamplerThread|TelemetrySamplerTest|DebuggerSocket|DebuggerConnection|DebuggerEventPump|WorkerPlayers|Context3DSubmission|TextureBlockCompressorThreads|VideoTextureLock|MovieDebuggerAgent|PlayerMvmDebugger|Microphone|AudioQueueMicrophoneTest|MovieDebugInfoLoad|CameraCaptureThread|V4l2Cameras|LoaderThread|InputMediaLoaderTest|HostCameraInterfaceTest|ShaderJob|VtfPlaneWorkers)[A-Za-z]*$$
test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DTAPESTRY_TSAN=ON -DTAPESTRY_BENCH=OFF $(CI_UNITY) >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@$(call run-tests,$(TSAN_BUILD),-R '$(TSAN_TESTS)')

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# The libFuzzer targets (clang), one rule over the table in fuzz/targets.txt (goal, program, longest
# input, leak checks, options, seeds): `make fuzz-xml` builds the XML parser's fuzzer and its seeds in FUZZ_BUILD and
# fuzzes for FUZZ_SECONDS with FUZZ_JOBS jobs. `make fuzz-smoke` runs every target over its seeds and for
# FUZZ_SMOKE_SECONDS of mutations, FUZZ_SMOKE_JOBS at a time, and fails on a crash, a sanitizer report,
# a leak or a hang. Both configure FUZZ_BUILD (clang, fuzz targets only) when it has not been configured;
# a build configured with TAPESTRY_FUZZ=ON and TAPESTRY_TESTS=ON serves too.
#
# In CI the fuzz build is unoptimized with line tables only, as the ASan build is: its smoke run is a
# few seconds a target, and an optimized build would take three times as long to compile.
ifeq ($(CI),true)
FUZZ_CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
else
FUZZ_CMAKE_FLAGS ?=
endif
FUZZ_GOALS := $(shell scripts/fuzz goals)
.PHONY: $(FUZZ_GOALS) fuzz-smoke
FUZZ_JOBS ?= 2
FUZZ_SMOKE_SECONDS ?= 3
FUZZ_SMOKE_JOBS ?= 2
FUZZ_ENV = FUZZ_BUILD=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) JOBS=$(JOBS) \
	FUZZ_SMOKE_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_SMOKE_JOBS=$(FUZZ_SMOKE_JOBS) FUZZ_CMAKE_FLAGS='$(FUZZ_CMAKE_FLAGS)'
$(FUZZ_GOALS): setup
	@$(FUZZ_ENV) scripts/fuzz run $@

fuzz-smoke: setup
	@$(FUZZ_ENV) scripts/fuzz smoke

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
