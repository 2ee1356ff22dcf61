"""Counting package: a motion-based counting agent and a one-shot snapshot module."""
