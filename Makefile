# Entry points for a new user: `make demo` and `make test` install what is
# missing, build and run. Everything else is plain CMake with presets.
PYTHON := /usr/bin/python3
JOBS ?= $(shell nproc)

.PHONY: all deps release debug unit e2e e2e-sanitized package package-test test demo bench clean

all: release

deps:
	scripts/install-deps

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

debug: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

unit: debug
	ctest --preset debug -j $(JOBS)

# Scenarios mostly wait on vanectl's own sleeps, so they share the cores well.
E2E_JOBS ?= 4

e2e: release
	$(PYTHON) -m pytest -q -n $(E2E_JOBS) tests/e2e

# The same scenarios against the debug build's binary, which carries
# AddressSanitizer and UndefinedBehaviorSanitizer; a report fails a scenario.
e2e-sanitized: debug
	VANECTL_E2E_BINARY=build/debug/src/vanectl VANECTL_E2E_SANITIZED=1 \
	  $(PYTHON) -m pytest -q -n $(E2E_JOBS) tests/e2e

# The Debian package, build/vanectl_<version>_<arch>.deb (scripts/build-package).
package: deps
	JOBS=$(JOBS) scripts/build-package

# The package installed, used and purged in a throwaway copy of this system.
package-test: package
	$(PYTHON) -m pytest -q tests/package

test: unit e2e e2e-sanitized package-test

demo: release
	$(PYTHON) tests/e2e/demo.py

bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	bench/run-all.sh

clean:
	rm -rf build
