# Entry points; each installs what it needs first.
#   make demo           build and render examples/demo.mid to demo.wav
#   make check          build and run every test (native, then the sanitizer build)
#   make windows        cross-build sondrel.exe for x86_64 and i686
#   make check-windows  run the unit suite of both Windows builds under Wine
#   make bench          render benchmark over the corpus (bench/run)
#   make fuzz           run fuzz targets (FUZZ_TARGET=name, FUZZ_TIME=seconds)

JOBS ?= $(shell nproc)
DEPS = scripts/install-deps

.PHONY: all build demo check check-native check-asan windows check-windows bench fuzz clean

all: build

build:
	@$(DEPS) native
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

demo: build
	@$(DEPS) demo
	./build/sondrel -c config/sondrel.cfg -Ow -o demo.wav examples/demo.mid

check: check-native check-asan

check-native: build
	ctest --preset default -j $(JOBS)

check-asan:
	@$(DEPS) native asan
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

clean:
	rm -rf build build-asan build-fuzz build-bench build-win64 build-win32
