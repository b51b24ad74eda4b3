# The project's front door. Each target installs what is missing first.
MAKEFLAGS += --no-print-directory
JOBS := $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := -DQX_WARNINGS_AS_ERRORS=ON

.PHONY: all deps build run test sanitize bench windows clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DQX_WINDOWS_BINARY=$(CURDIR)/build-windows/qx.exe >/dev/null
	@cmake --build build -j $(JOBS)

run: build
	@build/qx

# The show-length tests mostly wait, so many run at once. Among them, the
# Windows program runs under Wine.
test: build windows
	@cd build && ctest -j 16 --output-on-failure

# The same tests once more, under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B build-sanitize $(CMAKE_FLAGS) -DQX_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest -j 16 --output-on-failure

bench: build
	@build/bench/qx_bench build/qx

windows: deps
	@cmake -S . -B build-windows $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-windows -j $(JOBS)

clean:
	rm -rf build build-sanitize build-windows
