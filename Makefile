# The project's front door. Each target installs what is missing first, and
# no more than it needs: `make run` only what builds and runs the program.
MAKEFLAGS += --no-print-directory
JOBS := $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := -DQX_WARNINGS_AS_ERRORS=ON
PREFIX ?= /usr/local

# The version lives in CMakeLists.txt's project(); the package's and the zip's
# names carry it.
VERSION := $(shell sed -n "s/^project.qx VERSION \([0-9.]*\).*/\1/p" CMakeLists.txt)
DEB := build/qx_$(VERSION)_$(shell dpkg --print-architecture 2>/dev/null || echo amd64).deb
WINDOWS_ZIP := build-windows/qx-$(VERSION)-windows-x86_64.zip
# The web page, and the Emscripten build that makes it.
WEB_PAGE := build-web
WEB_BUILD := build-emscripten
PORT ?= 8000

# The program alone, or the program with the tests (and, given their paths,
# the tests of the Windows program and of the package).
CONFIGURE_PROGRAM := cmake -S . -B build $(CMAKE_FLAGS) -DBUILD_TESTING=OFF
CONFIGURE_TESTS := cmake -S . -B build $(CMAKE_FLAGS) -DBUILD_TESTING=ON \
	-DQX_WINDOWS_BINARY=$(CURDIR)/build-windows/qx.exe \
	-DQX_WINDOWS_ZIP=$(CURDIR)/$(WINDOWS_ZIP) \
	-DQX_DEB_PACKAGE=$(CURDIR)/$(DEB) \
	-DQX_WEB_PAGE=$(CURDIR)/$(WEB_PAGE)

# The fuzzers: built with clang, each run for FUZZ_SECONDS by `make fuzz`,
# for a short while from their checked-in corpus by `make test`.
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 600
CONFIGURE_FUZZERS := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DQX_FUZZERS=ON

.PHONY: all build release run install uninstall test sanitize tsan fuzz bench pictures windows deb web serve clean

all: build

build:
	@scripts/install-deps.sh run
	@$(CONFIGURE_PROGRAM) >/dev/null
	@cmake --build build -j $(JOBS) --target qx

run: build
	@build/qx

# What `make install` installs: a release build, stripped, as the package's
# program is. `make install PREFIX=/usr DESTDIR=/tmp/stage` stages a
# packager's tree; `make uninstall` with the same PREFIX and DESTDIR removes
# exactly what the install put there.
RELEASE_BUILD := build-release

release:
	@scripts/install-deps.sh run
	@cmake -S . -B $(RELEASE_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target qx

install: release
	@DESTDIR=$(DESTDIR) scripts/install-tree.sh install $(RELEASE_BUILD) $(PREFIX)

uninstall:
	@DESTDIR=$(DESTDIR) scripts/install-tree.sh uninstall $(PREFIX)

# The show-length tests mostly wait, so many run at once. Among them, the
# Windows program runs under Wine, the package is checked unpacked and the
# web page plays in a browser.
test:
	@scripts/install-deps.sh run windows deb web test
	@$(MAKE) windows deb web
	@$(CONFIGURE_TESTS) >/dev/null
	@cmake --build build -j $(JOBS)
	@$(CONFIGURE_FUZZERS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@cd build && ctest -j 16 --output-on-failure
	@cd $(FUZZ_BUILD) && ctest -j 2 --output-on-failure

# The native program's tests (all but those of the web page, the Debian
# package and the Windows program), with the program and the tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@scripts/install-deps.sh run test
	@cmake -S . -B build-sanitize $(CMAKE_FLAGS) -DQX_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest -j 16 --output-on-failure

# The sound's threads under ThreadSanitizer: the unit tests (among them the
# show's thread and a sound thread together), then a whole show on each
# sound stack.
TSAN_SHOWS := ^On/QxSound\.AKeyAfterAFewSecondsStartsTheShow
TSAN_OPTIONS := suppressions=$(CURDIR)/tests/thread_sanitizer.supp

tsan:
	@scripts/install-deps.sh run test
	@cmake -S . -B build-tsan $(CMAKE_FLAGS) -DQX_THREAD_SANITIZER=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS=$(TSAN_OPTIONS) ctest -j 16 --output-on-failure -L unit
	@cd build-tsan && TSAN_OPTIONS=$(TSAN_OPTIONS) ctest -j 16 --output-on-failure -R '$(TSAN_SHOWS)'

# Each fuzzer for FUZZ_SECONDS (`make fuzz FUZZ_SECONDS=60`), on a corpus in
# build-fuzz/ that starts from the checked-in one and grows from run to run.
fuzz:
	@scripts/install-deps.sh run fuzz
	@$(CONFIGURE_FUZZERS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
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
	@scripts/install-deps.sh run web test
	@$(MAKE) web >/dev/null
	@$(CONFIGURE_TESTS) >/dev/null
	@cmake --build build -j $(JOBS)
	@build/bench/qx_bench build/qx
	@build/bench/qx_page_bench

# The README's pictures of the show (docs/pictures/), made anew from the
# program and the page: in a terminal, and in a browser on a desk and a
# phone.
pictures:
	@scripts/install-deps.sh run web test pictures
	@$(MAKE) web >/dev/null
	@$(CONFIGURE_TESTS) >/dev/null
	@cmake --build build -j $(JOBS) --target qx qx_web_driver
	@scripts/make-pictures.sh build/qx $(WEB_PAGE) build/tests/web-driver/node_modules docs/pictures

# qx.exe, and the zip for Windows users beside it.
windows:
	@scripts/install-deps.sh run windows
	@cmake -S . -B build-windows $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-windows -j $(JOBS)
	@cd build-windows && cpack -G ZIP >/dev/null
	@echo $(WINDOWS_ZIP)

# The Debian package, built from a copy of the tree under build/, then lintian.
deb:
	@scripts/install-deps.sh run deb
	@scripts/build-deb.sh $(VERSION) $(DEB)

# The web page: the show built with Emscripten, with the page's own files,
# in build-web/, ready for any static web host.
web:
	@scripts/install-deps.sh web
	@cmake -S . -B $(WEB_BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DQX_WEB_PAGE_DIR=$(CURDIR)/$(WEB_PAGE) \
		-DCMAKE_TOOLCHAIN_FILE=$$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake >/dev/null
	@cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo $(WEB_PAGE)/

# The page on this machine only: `make serve PORT=8080` for another port.
serve: web
	@node scripts/serve-web.js $(WEB_PAGE) $(PORT)

clean:
	rm -rf build build-release build-sanitize build-tsan build-windows $(FUZZ_BUILD) $(WEB_BUILD) $(WEB_PAGE)
