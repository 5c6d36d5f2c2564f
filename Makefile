# Entry points; each installs what it needs first.
#   make demo           build and render examples/demo.mid to demo.wav
#   make check          build and run every test (native, then the sanitizer build)
#                       beside a private PulseAudio daemon (scripts/with-pulse)
#   make windows        cross-build sondrel.exe for x86_64 and i686
#   make check-windows  run the unit suite of both Windows builds under Wine
#   make bench          render benchmark over the corpus (bench/run)
#   make fuzz           run fuzz targets (FUZZ_TARGET=name, FUZZ_TIME=seconds)
#   make install        install into PREFIX (default /usr/local), honouring DESTDIR
#   make uninstall      remove what make install wrote
#   make windows-dist   sondrel-win64.zip and sondrel-win32.zip

JOBS ?= $(shell nproc)
DEPS = scripts/install-deps
# The suites run beside a private PulseAudio daemon with a null sink, which
# the tests that play in real time use; it is stopped when they end.
PULSE = scripts/with-pulse

.PHONY: all build demo check check-native check-asan windows check-windows bench fuzz clean \
        install uninstall windows-dist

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
	$(PULSE) ctest --preset default -j $(JOBS)

check-asan:
	@$(DEPS) native asan
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	$(PULSE) ctest --preset asan -j $(JOBS)

# Render benchmark: BENCH_ARGS are passed to bench/run (see bench/run --help).
BENCH_ARGS ?=
bench: build
	@$(DEPS) bench
	bench/run $(BENCH_ARGS)

# Fuzzing: FUZZ_TARGET is a fuzz/<name>.cpp name or "all"; FUZZ_TIME is the
# seconds each target runs, FUZZ_JOBS the parallel processes.  Findings go to
# fuzz/artifacts/<name>/.
FUZZ_TARGET ?= all
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 1
fuzz:
	@$(DEPS) native fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_JOBS=$(FUZZ_JOBS) fuzz/run $(FUZZ_TARGET) $(FUZZ_TIME)

# Windows: MinGW-w64 cross builds for x86_64 and i686 (build-win64/sondrel.exe,
# build-win32/sondrel.exe), with libmikmod, libogg, libvorbis and libFLAC
# cross-built once from Debian's source packages and cached
# (scripts/mingw-libmikmod, scripts/mingw-codecs); their unit suites run
# under wine64 and wine32 in a throwaway Wine prefix inside build-win64 (no
# display needed), beside a private PulseAudio daemon that Wine's pulse
# driver plays to.
WINE_PREFIX = $(CURDIR)/build-win64/wineprefix
WINE_ENV = export WINEPREFIX="$(WINE_PREFIX)" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="; unset DISPLAY

windows:
	@$(DEPS) windows
	@scripts/mingw-libmikmod x86_64-w64-mingw32
	@scripts/mingw-libmikmod i686-w64-mingw32
	@scripts/mingw-codecs x86_64-w64-mingw32
	@scripts/mingw-codecs i686-w64-mingw32
	cmake --preset win64 >/dev/null
	cmake --build --preset win64 -j $(JOBS)
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 -j $(JOBS)

# The prefix is made once; wineserver -w waits until it is written out.
# Its graphics driver is Wine's null one: the programs have a desktop, as on
# a user's machine, without a display, started once for the session.  (With
# no driver at all, every program that loads the window libraries starts it
# again.  What the desktop and Wine's services inherit from the program that
# started them is why the program tests stop reading a finished child's
# pipes once they are read out: tests/support/program_run.cpp.)
$(WINE_PREFIX)/.made:
	@$(DEPS) windows
	@mkdir -p "$(WINE_PREFIX)"
	@$(WINE_ENV); echo "Making the Wine prefix $$WINEPREFIX"; wineboot -i >/dev/null 2>&1; \
	  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1; wineserver -w
	@touch "$@"

check-windows: windows $(WINE_PREFIX)/.made
	@$(WINE_ENV); wineserver -p; status=0; \
	  $(PULSE) ctest --preset win64 -j $(JOBS) || status=1; \
	  $(PULSE) ctest --preset win32 -j $(JOBS) || status=1; \
	  wineserver -k; wineserver -w; exit $$status

# Installation.  cmake --install records every file it wrote (without
# DESTDIR) in build/install_manifest.txt, which uninstall reads back.
PREFIX ?= /usr/local
install: build
	cmake --install build --prefix "$(PREFIX)"

uninstall:
	@test -f build/install_manifest.txt || \
	  { echo "make uninstall: build/install_manifest.txt is missing: nothing was installed from build/"; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do echo "Removing $(DESTDIR)$$f"; rm -f "$(DESTDIR)$$f"; done < build/install_manifest.txt
	@sed -n 's|/sondrel.cfg.example$$||p' build/install_manifest.txt | \
	  while IFS= read -r d; do [ ! -d "$(DESTDIR)$$d" ] || rmdir --ignore-fail-on-non-empty "$(DESTDIR)$$d"; done
	@rm -f build/install_manifest.txt

# One zip for each Windows build: sondrel.exe (static runtime), the README and
# the licence as text, and the example configuration.
windows-dist: windows
	scripts/windows-dist build-win64 sondrel-win64.zip
	scripts/windows-dist build-win32 sondrel-win32.zip

clean:
	rm -rf build build-asan build-fuzz build-bench build-win64 build-win32 sondrel-win64.zip sondrel-win32.zip
