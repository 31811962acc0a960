"""Reading benchmark figures, shared by bench/report and bench/compare."""
import json
import sys

import numpy as np


def load(path, series_required=True):
    """The figures of `ondrevia --benchmark`, or the program ends with what is wrong with the file.
    Figures from a build before the frame series and work counters hold only the summaries."""
    try:
        with open(path) as file:
            figures = json.load(file)
    except (OSError, json.JSONDecodeError) as error:
        sys.exit(f"{path}: cannot read the benchmark's figures: {error}")
    if series_required and "series" not in figures:
        sys.exit(f"{path}: has no frame series; run the benchmark again with this version of ondrevia")
    return figures


def smooth(values, frames):
    """A running mean over `frames` frames, so that plots show the trend rather than each frame's noise."""
    values = np.asarray(values, dtype=float)
    if frames <= 1 or len(values) < frames:
        return values
    padded = np.pad(values, (frames // 2, frames - 1 - frames // 2), mode="edge")
    return np.convolve(padded, np.ones(frames) / frames, mode="valid")


def acts_within(figures, clock):
    """The acts that begin inside the stretch of the show the run covered."""
    if not len(clock):
        return []
    return [act for act in figures.get("acts", []) if clock[0] <= act["start"] <= clock[-1]]
