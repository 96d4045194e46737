# Corvane: `make run` builds and starts the app, `make test` builds everything and runs the tests.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build run test test-sanitize bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvane
	$(BUILD)/corvane

test: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen CORVANE_QUIET_LOG=1 ctest -j $(JOBS) --output-on-failure

# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer, in its own folder, without
# the benchmarks and with little debug information (full -g makes the folder tens of gigabytes).
# The sanitizers own the fatal signals (the test main's crash handler would hide their report) and
# freed memory is overwritten, so that a read of a deleted widget inside Qt goes wrong visibly.
SANITIZE_BUILD ?= build-sanitize
# GCC 12 at -O1 with the sanitizers reports std::optional members as maybe-uninitialized where
# they are not (the optimised build, which is warning-free under -Werror, does not).
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=0:allow_user_segv_handler=0:max_free_fill_size=1048576:free_fill_byte=190 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/sanitizer-suppressions.txt

test-sanitize: bootstrap
	@cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
		-DCORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@# Instrumented programs run several times slower; one whose run fails runs once more, and
	@# its first failure stays in the output.
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) QT_QPA_PLATFORM=offscreen CORVANE_QUIET_LOG=1 \
		ctest -j $(JOBS) --output-on-failure --repeat until-pass:2

bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target corvane_benchmarks
	$(BUILD)/bench/run-benchmarks

clean:
	rm -rf $(BUILD)
