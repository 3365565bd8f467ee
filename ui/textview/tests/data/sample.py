#!/usr/bin/python3
"""A module docstring
over two lines."""

import os


class Counter:
    # Counts what it is given.
    def __init__(self, start=0):
        self.value = start

    def add(self, amount):
        text = 'single' + "double"
        return self.value + amount * 3.25


@staticmethod
def helper():
    return os.getcwd()
