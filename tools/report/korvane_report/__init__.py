"""korvane-report: one self-contained HTML page of korvane-run's records."""
