# The project's front door. `make test` sets up, builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup format format-check build run test test-asan test-tsan bench fuzz fuzz-xml fuzz-extension fuzz-movie fuzz-movie-loading fuzz-json fuzz-bytearray fuzz-events fuzz-interpreter fuzz-png fuzz-gif fuzz-jpeg fuzz-jpegxr fuzz-amf fuzz-info-plist fuzz-coursedata fuzz-fonts fuzz-truetype fuzz-cff fuzz-layout fuzz-richedit fuzz-css fuzz-urlvars fuzz-multipart clean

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

# Every C++ file of the project keeps the .clang-format style; CI refuses a file that differs.
CLANG_FORMAT ?= clang-format-14
format: setup
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check: setup
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run -Werror

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTAPESTRY_TESTS=$(BUILD_TESTS) $(BUILD_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Builds the program and opens the sample bundle.
run: setup
	@cmake -S . -B $(BUILD) -G Ninja -DTAPESTRY_TESTS=$(BUILD_TESTS) $(BUILD_FLAGS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target tapestry
	@$(BUILD)/platform/ios/app/tapestry

# CI checks the format first, so a misformatted file fails before the long builds.
ifeq ($(CI),true)
test: format-check
	@$(MAKE) --no-print-directory test-asan
	@$(MAKE) --no-print-directory test-tsan
else
test: build
	@cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300
endif

# Unoptimized (Debug): at -O1 the build takes several times longer than the test run saves. The sanitizer
# builds keep line tables only (-g1): their reports name functions, files and lines, and need no more.
test-asan: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
		-DTAPESTRY_SANITIZE=ON -DTAPESTRY_BENCH=$(ASAN_BENCH) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# ThreadSanitizer: only the test programs and tests of threads, locks, cross-thread messages, sockets, the
# run loop, the runtime globals, the worker runtime (with Mutex and Condition), helper processes and
# background image decodes (JPEG XR among them, through its helper), to keep CI short.
TSAN_TARGETS = foundation_platform_tests vm_workers_tests concurrent_classes_tests shared_bytearray_tests player_thread_tests host_runloop_tests raster_band_tests display_glyphs_tests image_decode_job_tests app_delegate_tests
TSAN_TESTS = ^(AtomicSlotTable|CTGlobalsLifecycle|Clock|HelperProcess|PlatformEvent|TSafeThread|ThreadList|PlatformCriticalSection|BackgroundThread|NetworkASync|CorePlayerMessages|RunLoop|ThreadedSocket|TlsSocket|WaitNotifyMonitor|VMThread|SafepointManager|Aggregate|MutexState|ConcurrentClasses|SharedByteArray|RasterBands|CrispGlyphImages|ImageDecodeJobs|HostAppDelegate)[A-Za-z]*$$
test-tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTAPESTRY_TSAN=ON -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	@cd $(TSAN_BUILD) && ctest -j $(JOBS) -R '$(TSAN_TESTS)' --output-on-failure --timeout 600

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# The ABC reader's fuzzer (clang, libFuzzer), seeded with writer-made blocks and the builtin library.
FUZZ_CXX ?= $(shell command -v clang++-14 || command -v clang++)
FUZZ_CC ?= $(shell command -v clang-14 || command -v clang)
fuzz: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target abc_reader_fuzzer abc_fuzz_seeds builtin_library
	@mkdir -p $(FUZZ_BUILD)/fuzz/corpus
	@$(FUZZ_BUILD)/fuzz/abc_fuzz_seeds $(FUZZ_BUILD)/fuzz/corpus
	@cp $(FUZZ_BUILD)/runtime/vm/library/builtin.abc $(FUZZ_BUILD)/fuzz/corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./abc_reader_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=262144 \
		-jobs=2 -workers=2 corpus

# The XML parser's fuzzer (clang, libFuzzer), seeded with the texts in fuzz/xml-seeds.
fuzz-xml: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target xml_parser_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/xml-corpus
	@cp fuzz/xml-seeds/* $(FUZZ_BUILD)/fuzz/xml-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./xml_parser_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 xml-corpus

# A native extension's descriptor read into its platform entries (clang, libFuzzer), seeded with the
# descriptors in fuzz/extension-seeds.
fuzz-extension: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target extension_descriptor_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/extension-corpus
	@cp fuzz/extension-seeds/* $(FUZZ_BUILD)/fuzz/extension-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./extension_descriptor_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 extension-corpus

# The URL-encoded variable decoder's fuzzer (clang, libFuzzer), seeded with the texts in fuzz/urlvars-seeds.
fuzz-urlvars: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target url_variables_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/urlvars-corpus
	@cp fuzz/urlvars-seeds/* $(FUZZ_BUILD)/fuzz/urlvars-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./url_variables_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 urlvars-corpus

# The multipart form-data check's fuzzer (clang, libFuzzer), seeded with the bodies in fuzz/multipart-seeds.
fuzz-multipart: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target multipart_check_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/multipart-corpus
	@cp fuzz/multipart-seeds/* $(FUZZ_BUILD)/fuzz/multipart-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./multipart_check_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 multipart-corpus

# The text field HTML fuzzer (clang, libFuzzer), seeded with the texts in fuzz/richedit-seeds.
fuzz-richedit: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target richedit_html_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/richedit-corpus
	@cp fuzz/richedit-seeds/* $(FUZZ_BUILD)/fuzz/richedit-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./richedit_html_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=16384 \
		-jobs=2 -workers=2 richedit-corpus

# The style sheet's CSS, font-list and colour readers (clang, libFuzzer), seeded with fuzz/css-seeds.
fuzz-css: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target css_parser_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/css-corpus
	@cp fuzz/css-seeds/* $(FUZZ_BUILD)/fuzz/css-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./css_parser_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 css-corpus

# The movie stream reader's fuzzer (clang, libFuzzer), seeded with tag runs made by tools/movie.
fuzz-movie: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target movie_stream_fuzzer movie_fuzz_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/movie-corpus
	@$(FUZZ_BUILD)/fuzz/movie_fuzz_seeds $(FUZZ_BUILD)/fuzz/movie-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./movie_stream_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 movie-corpus

# The movie loading fuzzer (clang, libFuzzer), seeded with responses made by tools/movie.
fuzz-movie-loading: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target movie_loading_fuzzer movie_loading_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/loading-corpus
	@$(FUZZ_BUILD)/fuzz/movie_loading_seeds $(FUZZ_BUILD)/fuzz/loading-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./movie_loading_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=262144 \
		-jobs=2 -workers=2 loading-corpus

# The JSON parser's fuzzer (clang, libFuzzer), seeded with the texts in fuzz/json-seeds. Its core
# lives across inputs, and the tables it grows are reached only through collector memory, which the
# leak checker does not scan: leak checks are off for it.
fuzz-json: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target json_parser_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/json-corpus
	@cp fuzz/json-seeds/* $(FUZZ_BUILD)/fuzz/json-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
		./json_parser_fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -timeout=10 -rss_limit_mb=4096 \
		-max_len=65536 -jobs=2 -workers=2 json-corpus

# The event registry and dispatch fuzzer (clang, libFuzzer). Its player and core live across inputs,
# as the JSON fuzzer's core does: leak checks are off for it.
fuzz-events: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target event_dispatch_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/event-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
		./event_dispatch_fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -timeout=10 -rss_limit_mb=4096 \
		-max_len=4096 -jobs=2 -workers=2 event-corpus

# The byte array's fuzzer (clang, libFuzzer): its reads and uncompress of arbitrary bytes.
fuzz-bytearray: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target bytearray_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/bytearray-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./bytearray_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
		-jobs=2 -workers=2 bytearray-corpus

# The verifier's and interpreter's fuzzer (clang, libFuzzer): arbitrary bytes as a method body. Its
# core lives across inputs (leak checks off, as for the JSON parser's).
fuzz-interpreter: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target interpreter_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/interpreter-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
		./interpreter_fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -timeout=10 -rss_limit_mb=4096 \
		-max_len=4096 -jobs=2 -workers=2 interpreter-corpus

# The image decoders' fuzzers (clang, libFuzzer), seeded with images written by libpng, libjpeg,
# a small GIF writer and jxrlib: fuzz-png, fuzz-gif, fuzz-jpeg and fuzz-jpegxr.
fuzz-png fuzz-gif fuzz-jpeg fuzz-jpegxr: fuzz-%: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $*_decoder_fuzzer image_fuzz_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/image-corpus
	@$(FUZZ_BUILD)/fuzz/image_fuzz_seeds $(FUZZ_BUILD)/fuzz/image-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./$*_decoder_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 image-corpus/$*

# The AMF readers' fuzzer (clang, libFuzzer), seeded with the values in fuzz/amf-seeds; leak checks
# off as for the JSON fuzzer (its core lives across inputs).
fuzz-amf: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target amf_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/amf-corpus
	@cp fuzz/amf-seeds/* $(FUZZ_BUILD)/fuzz/amf-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
		./amf_fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -timeout=10 -rss_limit_mb=4096 \
		-max_len=65536 -jobs=2 -workers=2 amf-corpus

# The course data model's fuzzer (clang, libFuzzer), seeded with the texts in fuzz/coursedata-seeds.
# Its core and libraries live across inputs, as the JSON fuzzer's: leak checks are off for it.
fuzz-coursedata: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target course_data_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/coursedata-corpus
	@cp fuzz/coursedata-seeds/* $(FUZZ_BUILD)/fuzz/coursedata-corpus/
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=0 \
		./course_data_fuzzer -max_total_time=$(FUZZ_SECONDS) -detect_leaks=0 -timeout=10 -rss_limit_mb=4096 \
		-max_len=65536 -jobs=2 -workers=2 coursedata-corpus

# The Info.plist fuzzer (clang, libFuzzer), seeded with Info.plists written as XML and binary lists
# by libplist (fuzz/MakeInfoPlistSeeds.cpp).
fuzz-info-plist: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target info_plist_fuzzer info_plist_fuzz_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/info-plist-corpus
	@$(FUZZ_BUILD)/fuzz/info_plist_fuzz_seeds $(FUZZ_BUILD)/fuzz/info-plist-corpus
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./info_plist_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
		-jobs=2 -workers=2 info-plist-corpus

# The font engine's fuzzer (clang, libFuzzer), seeded with the small fonts installed on the machine.
fuzz-fonts: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target font_file_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/font-corpus
	@find /usr/share/fonts/truetype/noto /usr/share/fonts/opentype/freefont /usr/share/fonts/truetype/dejavu \
		-type f -size -96k -exec cp {} $(FUZZ_BUILD)/fuzz/font-corpus/ \;
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./font_file_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -max_len=131072 \
		-jobs=2 -workers=2 font-corpus

# The TrueType glyph fuzzer (clang, libFuzzer), seeded with the small hinted fonts installed.
fuzz-truetype: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target truetype_glyph_fuzzer
	@mkdir -p $(FUZZ_BUILD)/fuzz/truetype-corpus
	@find /usr/share/fonts/truetype/noto /usr/share/fonts/truetype/dejavu -name '*.ttf' -type f -size -64k \
		-exec cp {} $(FUZZ_BUILD)/fuzz/truetype-corpus/ \;
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./truetype_glyph_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=4096 -max_len=131072 \
		-jobs=2 -workers=2 truetype-corpus

fuzz-cff: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target cff_glyph_fuzzer cff_fuzz_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/cff-corpus
	@$(FUZZ_BUILD)/fuzz/cff_fuzz_seeds $(FUZZ_BUILD)/fuzz/cff-corpus /usr/share/fonts/opentype/freefont/FreeMono.otf \
		/usr/share/fonts/opentype/freefont/FreeSansBold.otf
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./cff_glyph_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -max_len=262144 \
		-jobs=2 -workers=2 cff-corpus

# OpenType layout over fuzzed tables, seeded with the GSUB, GPOS and GDEF tables of installed fonts.
fuzz-layout: setup
	@CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAPESTRY_FUZZ=ON -DTAPESTRY_TESTS=OFF -DTAPESTRY_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target layout_tables_fuzzer layout_fuzz_seeds
	@mkdir -p $(FUZZ_BUILD)/fuzz/layout-corpus
	@$(FUZZ_BUILD)/fuzz/layout_fuzz_seeds $(FUZZ_BUILD)/fuzz/layout-corpus /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
		/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf /usr/share/fonts/opentype/freefont/FreeSerif.otf
	@cd $(FUZZ_BUILD)/fuzz && ASAN_OPTIONS=detect_stack_use_after_return=0:detect_leaks=1 \
		./layout_tables_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=20 -rss_limit_mb=4096 -max_len=1048576 \
		-jobs=2 -workers=2 layout-corpus

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
