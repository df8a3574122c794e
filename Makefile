# The two commands: `make demo` and `make test`. Everything else builds into build/.
JOBS ?= $(shell nproc)
BUILD := build
SAN := build-san
DEMO := $(BUILD)/demo-game
FUZZ_SECONDS ?= 300

.PHONY: all deps build san demo test fuzz bench clean

all: build

deps:
	@./scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(SAN)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(SAN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	    -DYOMITE_SANITIZE=ON

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

san: deps $(SAN)/CMakeCache.txt
	cmake --build $(SAN) -j $(JOBS)

$(DEMO): build
	rm -rf $(DEMO)
	$(BUILD)/mkgame folder demo $(DEMO)

demo: $(DEMO)
	cd $(DEMO) && ../yomite

# Every test, headless: the optimised build, then the sanitizer build, then a short pass of each fuzz target.
# The sanitizer build leaves out the runs of the demo for each player command (two dozen whole plays, each
# several times slower there); the other end-to-end plays run in both builds.
test: build san
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(SAN) && ctest --output-on-failure -j $(JOBS) -E '^CommandsEndToEnd'
	fuzz/make-seeds $(BUILD)/mkgame $(SAN)/fuzz-seeds
	@for f in $(SAN)/fuzz/fuzz_*; do \
	    [ -x $$f ] || continue; \
	    name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; seeds=$(SAN)/fuzz-seeds/$${name#fuzz_}; \
	    work=$(SAN)/fuzz-smoke/$$name; mkdir -p $$work; echo "fuzz smoke: $$name"; \
	    $$f -runs=20000 -max_total_time=30 -seed=1 -max_len=4096 $$work $$( [ -d $$corpus ] && echo $$corpus ) \
	        $$( [ -d $$seeds ] && echo $$seeds ) > $(SAN)/$$name.log 2>&1 \
	        || { tail -n 40 $(SAN)/$$name.log; exit 1; }; \
	done

# Each fuzz target for FUZZ_SECONDS under AddressSanitizer and UndefinedBehaviorSanitizer.
fuzz: build san
	fuzz/make-seeds $(BUILD)/mkgame $(SAN)/fuzz-seeds
	@for f in $(SAN)/fuzz/fuzz_*; do \
	    [ -x $$f ] || continue; \
	    name=$$(basename $$f); corpus=fuzz/corpus/$${name#fuzz_}; seeds=$(SAN)/fuzz-seeds/$${name#fuzz_}; \
	    work=$(SAN)/fuzz-work/$$name; mkdir -p $$work; echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	    $$f -max_total_time=$(FUZZ_SECONDS) -max_len=8192 $$work $$( [ -d $$corpus ] && echo $$corpus ) \
	        $$( [ -d $$seeds ] && echo $$seeds ) || exit 1; \
	done

bench: build
	@for b in $(BUILD)/bench/bench_*; do $$b; done

clean:
	rm -rf $(BUILD) $(SAN)
