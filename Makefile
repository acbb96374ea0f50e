# Entry points for a new user: `make demo` and `make test` install what is
# missing, build and run. Everything else is plain CMake with presets.
PYTHON := /usr/bin/python3
JOBS ?= $(shell nproc)

.PHONY: all deps release debug unit e2e test demo bench clean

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

e2e: release
	@if ls tests/e2e/test_*.py >/dev/null 2>&1; then \
	  $(PYTHON) -m pytest -q tests/e2e; \
	else \
	  echo "no end-to-end scenarios yet"; \
	fi

test: unit e2e

demo: release
	$(PYTHON) tests/e2e/demo.py

bench: release
	bench/run-all.sh

clean:
	rm -rf build
