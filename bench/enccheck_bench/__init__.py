"""The rows of bench/run.py, one module a group, and what they share (common, makers)."""
