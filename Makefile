# Thin wrappers over CMake.
#   make run    build, then run the program on the shipped example in a scratch folder
#   make test   build with AddressSanitizer/UBSan, then run all tests
#   make bench  build optimised, then run the benchmarks
#   make install [PREFIX=/usr/local]  build, then put the programs in PREFIX/bin
#   make uninstall                    remove what the last make install put in place
#   make fuzz   build the libFuzzer targets with clang, then run each FUZZ_SECONDS seconds,
#               FUZZ_JOBS of them at once (default 1: one after another)
#   make windows  cross-compile build-windows/korvane.exe (64-bit, static) with mingw-w64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# A build folder keeps the generator it was made with.
gen = $(if $(wildcard $(1)/CMakeCache.txt),,$(GENERATOR))
SETUP := bash tools/setup.sh
RUN_DIR ?= build/run
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1

.PHONY: all build run test bench fuzz windows clean install uninstall

all: build

build:
	$(SETUP) run
	cmake -S . -B build $(call gen,build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_TESTS=OFF
	cmake --build build -j $(JOBS) --target korvane korvane-basemap korvane-merge korvane-compare

# The base map is made from NLM's 2017 MeSH tree shipped in examples/, as a user makes it.
run: build
	rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cp examples/data.txt $(RUN_DIR)/
	gzip -dc examples/MeshTree2017.txt.gz > $(RUN_DIR)/MeshTree2017.txt
	cd $(RUN_DIR) && $(CURDIR)/build/src/basemap/korvane-basemap MeshTree2017.txt
	cd $(RUN_DIR) && $(CURDIR)/build/src/app/korvane
	@echo
	@echo "Outputs are in $(RUN_DIR):" && ls $(RUN_DIR)

# The tests run the Windows build under wine as well (the test set-up installs its
# compiler, so the windows target finds it there).
test:
	$(SETUP) test
	$(MAKE) --no-print-directory windows
	cmake -S . -B build-test $(call gen,build-test) -DCMAKE_BUILD_TYPE=Debug -DKORVANE_SANITIZE=ON -DKORVANE_TESTS=ON \
	  -DKORVANE_WINDOWS_EXE=$(CURDIR)/build-windows/korvane.exe
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)

bench:
	$(SETUP) bench
	cmake -S . -B build-bench $(call gen,build-bench) -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_BENCH=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

# The install manifest lists every file put in place, for make uninstall.
install: build
	cmake --build build -j $(JOBS)
	cmake --install build --prefix "$(PREFIX)"

uninstall:
	@if [ -f build/install_manifest.txt ]; then \
	  while IFS= read -r f || [ -n "$$f" ]; do echo "-- Removing: $$f"; rm -f -- "$$f"; done < build/install_manifest.txt; \
	  rm -f build/install_manifest.txt; \
	else echo "make uninstall: nothing installed from this build folder (no build/install_manifest.txt)"; fi

fuzz:
	$(SETUP) fuzz
	cmake -S . -B build-fuzz $(call gen,build-fuzz) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_SANITIZE=ON -DKORVANE_FUZZ=ON -DKORVANE_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	bash tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

windows:
	$(SETUP) windows
	cmake -S . -B build-windows $(call gen,build-windows) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DCMAKE_RUNTIME_OUTPUT_DIRECTORY=$(CURDIR)/build-windows
	cmake --build build-windows -j $(JOBS) --target korvane

clean:
	rm -rf build build-test build-bench build-fuzz build-windows
