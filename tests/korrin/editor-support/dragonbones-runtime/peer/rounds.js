// Timing of the benchmark scripts: ROUNDS rounds of STEPS calls of `step`,
// each round's seconds per step, and the median of them, which one round
// slowed by the rest of a busy machine does not move.
'use strict';

function medianRound(rounds, steps, step) {
    const perStep = [];
    for (let r = 0; r < rounds; ++r) {
        const start = process.hrtime.bigint();
        for (let i = 0; i < steps; ++i) step();
        perStep.push(Number(process.hrtime.bigint() - start) / 1e9 / steps);
    }
    const sorted = [...perStep].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    const seconds = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    return {seconds, rounds: perStep};
}

module.exports = {medianRound};
