# The two commands: `make run` and `make test`. Both install what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc)
FILES ?=

.PHONY: all setup configure build run test bench clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) --log-level=WARNING

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@bash scripts/run.sh $(FILES)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

bench: build
	@bash bench/run.sh

clean:
	@rm -rf build build-*
