# The project's front door. Each target installs what is missing first, and
# no more than it needs: `make run` only what builds and runs the program.
# Each configuration is a preset of CMakePresets.json, which the targets run
# by name; the directories below are where those presets build.
MAKEFLAGS += --no-print-directory
JOBS := $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# The show-length tests mostly wait: qx and its sound server keep a core busy
# for a small part of a show, so ctest runs TESTS_PER_CORE tests at once for
# each core. The tests count a show with a sound server, or a browser, as
# most of a core's slots (their PROCESSORS), so that about one such show
# plays on each core and the machine keeps up with every show's sound
# (docs/testing.md).
TESTS_PER_CORE := 8
TEST_JOBS := $(shell echo $$(($(JOBS) * $(TESTS_PER_CORE))))

RELEASE_BUILD := build-release
# The web page, and the Emscripten build that makes it.
WEB_PAGE := build-web
WEB_BUILD := build-emscripten
PORT ?= 8000
# The fuzzers: built with clang, each run for FUZZ_SECONDS by `make fuzz`,
# for a short while from their checked-in corpus by `make test`.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: all build release run install uninstall test sanitize tsan fuzz bench pictures windows deb web serve clean

all: build

build:
	@scripts/install-deps.sh run
	@cmake --preset program >/dev/null
	@cmake --build --preset program -j $(JOBS)

run: build
	@build/qx

# What `make install` installs: a release build, stripped, as the package's
# program is. `make install PREFIX=/usr DESTDIR=/tmp/stage` stages a
# packager's tree; `make uninstall` with the same PREFIX and DESTDIR removes
# exactly what the install put there.
release:
	@scripts/install-deps.sh run
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

install: release
	@DESTDIR=$(DESTDIR) scripts/install-tree.sh install $(RELEASE_BUILD) $(PREFIX)

uninstall:
	@DESTDIR=$(DESTDIR) scripts/install-tree.sh uninstall $(PREFIX)

# Every test, TEST_JOBS at once. Among them, the Windows program runs under
# Wine, the package is checked unpacked and the web page plays in a browser.
test:
	@scripts/install-deps.sh run windows deb web test
	@$(MAKE) windows deb web
	@cmake --preset tests >/dev/null
	@cmake --build --preset tests -j $(JOBS)
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@ctest --preset tests -j $(TEST_JOBS)
	@ctest --preset fuzz

# The native program's tests (all but those of the web page, the Debian
# package and the Windows program), with the program and the tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@scripts/install-deps.sh run test
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(TEST_JOBS)

# The sound's threads under ThreadSanitizer: the unit tests (among them the
# show's thread and a sound thread together), then a whole show on each
# sound stack.
tsan:
	@scripts/install-deps.sh run test
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(TEST_JOBS)
	@ctest --preset tsan-shows -j $(TEST_JOBS)

# Each fuzzer for FUZZ_SECONDS (`make fuzz FUZZ_SECONDS=60`), on a corpus in
# build-fuzz/ that starts from the checked-in one and grows from run to run.
fuzz:
	@scripts/install-deps.sh run fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@for target in key_reader terminal_output; do \
		echo "$$target: $(FUZZ_SECONDS) s, log in $(FUZZ_BUILD)/$$target.log"; \
		if ! $(FUZZ_BUILD)/tests/fuzz/$${target}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
			$(FUZZ_BUILD)/tests/fuzz/$${target}_corpus tests/fuzz/corpus/$$target >$(FUZZ_BUILD)/$$target.log 2>&1; \
		then tail -40 $(FUZZ_BUILD)/$$target.log; exit 1; fi; \
		grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' $(FUZZ_BUILD)/$$target.log; \
		echo "corpus: $$(ls $(FUZZ_BUILD)/tests/fuzz/$${target}_corpus | wc -l) inputs"; \
	done

bench:
	@scripts/install-deps.sh run windows web test
	@$(MAKE) windows web >/dev/null
	@cmake --preset tests >/dev/null
	@cmake --build --preset tests -j $(JOBS)
	@build/bench/qx_bench build/qx
	@build/bench/qx_key_bench build/qx
	@build/bench/qx_page_bench
	@ctest --preset tests -R '^wine_prefix$$' >/dev/null
	@build/bench/qx_windows_bench build/qx

# The README's pictures of the show (docs/pictures/), made anew from the
# program and the page: in a terminal, and in a browser on a desk and a
# phone.
pictures:
	@scripts/install-deps.sh run web test pictures
	@$(MAKE) web >/dev/null
	@cmake --preset tests >/dev/null
	@cmake --build --preset tests -j $(JOBS) --target qx qx_web_driver
	@scripts/make-pictures.sh build/qx $(WEB_PAGE) build/tests/web-driver/node_modules docs/pictures

# qx.exe, and the zip for Windows users beside it: the path CPack tells.
windows:
	@scripts/install-deps.sh run windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@packed=$$(cpack --preset windows) && \
		echo "$$packed" | sed -n 's|^CPack: - package: $(CURDIR)/\(.*\) generated\.$$|\1|p'

# The Debian package, built from a copy of the tree under build/, then lintian.
deb:
	@scripts/install-deps.sh run deb
	@scripts/build-deb.sh build

# The web page: the show built with Emscripten, with the page's own files,
# in build-web/, ready for any static web host.
web:
	@scripts/install-deps.sh web
	@EMSCRIPTEN_ROOT=$$(em-config EMSCRIPTEN_ROOT) cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)
	@echo $(WEB_PAGE)/

# The page on this machine only: `make serve PORT=8080` for another port.
serve: web
	@node scripts/serve-web.js $(WEB_PAGE) $(PORT)

clean:
	rm -rf build $(RELEASE_BUILD) build-sanitize build-tsan build-windows $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_PAGE)
